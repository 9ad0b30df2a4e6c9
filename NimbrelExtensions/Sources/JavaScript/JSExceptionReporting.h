#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>

namespace nimbrel::js_detail {

// The engine's exception handler: logs a warning "JavaScript exception: "
// followed by the string conversion of `exception` (empty when there is no
// exception value or its conversion throws itself). Nothing else happens: the
// exception is not kept and not rethrown. Call inside an entry.
void reportException(JSContextRef context, JSValueRef exception);

// The same record for an exception the engine detects itself, with its text.
void reportExceptionText(const std::string& text);

}  // namespace nimbrel::js_detail

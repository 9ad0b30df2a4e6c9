#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>

#include "JavaScript/JSErrorReport.h"

namespace nimbrel::js_detail {

// The report of a thrown value: its string conversion (empty when there is
// no value or the conversion throws itself) and, for an error object, the
// location and stack JavaScriptCore recorded on it. Call inside an entry.
JSErrorReport errorReport(JSContextRef context, JSValueRef exception);

// The engine's exception handler: logs a warning "JavaScript exception: "
// followed by the report's description and hands the report to the error
// handler of the engine the thread is in. Nothing else happens: the
// exception is not kept and not rethrown. Does nothing once that engine has
// stopped its JavaScript (the exception is the stop itself). Call inside an
// entry.
void reportException(JSContextRef context, JSValueRef exception);

// The same for a report made elsewhere (a promise rejected without handler).
void reportError(const JSErrorReport& report);

// The same for an exception the engine detects itself, with its text.
void reportExceptionText(const std::string& text);

}  // namespace nimbrel::js_detail

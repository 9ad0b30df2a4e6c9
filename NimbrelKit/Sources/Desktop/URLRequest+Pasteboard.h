#pragma once

#include "Pasteboard/Pasteboard.h"
#include "URL/URLRequest.h"

namespace nimbrel {

// Puts `cURLString(request)` on the general pasteboard as text, marked with
// the main bundle's identifier, so the request can be repeated from a shell.
// Caller's thread.
void copyCURLToClipboard(const URLRequest& request);

}  // namespace nimbrel

#pragma once

#include "API/NimbrelAPI.h"

namespace nimbrel::cli {

// Serves the desktop namespaces to extensions on `api`:
// - "clipboard", method "copy" with {"text": string}: puts the text on the
//   general pasteboard (and the desktop clipboard when there is one);
//   answers true.
// - "workspace", method "open" with {"url": string}: opens an http, https
//   or mailto URL with the desktop's default application; answers true once
//   the application was started, or fails with the reason.
// Both answer on the dispatching thread before returning.
void installDesktopNamespaces(NimbrelAPI& api);

}  // namespace nimbrel::cli

#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "API/ExtensionNamespace.h"
#include "API/NimbrelExtensionView.h"
#include "Calls/ExtensionEvent.h"

namespace nimbrel {

// The namespaces every host app serves, one file each; `NimbrelAPI`
// registers them. All answer on the dispatching thread before returning.

// "debug" (DebugNamespace.cpp): "ping" logs "debug pong: " plus the
// arguments and answers true; "log" logs "log: " plus the text of
// "message" (or "nil") and answers true; "showList" is an unhandled pair.
ExtensionNamespace debugNamespace();

// "ui" (UINamespace.cpp): "showList" shows the rows of "items" (each a
// dictionary with string "id", "title" and "subtitle"; others skipped)
// through `show` and answers true; with "filter" in the callback
// info each filter text comes back as a "filter" event, with "action" the
// chosen item as an "action" event (mode once). Missing or malformed
// "items" fail with "Malformed items for <signature>", unlogged. "ping" and
// "log" are unhandled pairs.
using ListShower =
    std::function<void(std::vector<ListItem> items, ListFilter filter, ListAction action)>;
ExtensionNamespace uiNamespace(ListShower show);

// "extension" (ExtensionEventsNamespace.cpp): the extension host's notices
// "failed", "console" and "idle", decoded by `ExtensionEvent` and handed to
// `deliver`; answers true.
ExtensionNamespace extensionEventsNamespace(std::function<void(const ExtensionEvent&)> deliver);

// The method of a "debug"/"ui" pair that names the other namespace's
// method: logs at warning level "Unhandled message: " plus the signature
// and fails with the same text.
void answerUnhandled(NamespaceRequest request);

}  // namespace nimbrel

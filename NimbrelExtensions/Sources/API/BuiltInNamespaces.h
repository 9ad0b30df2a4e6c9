#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "API/ExtensionNamespace.h"
#include "API/NimbrelExtensionView.h"
#include "Calls/ExtensionEvent.h"
#include "Calls/ServiceGreeting.h"

namespace nimbrel {

// The namespaces every host app serves, one file each; `NimbrelAPI`
// registers them. All answer on the dispatching thread before returning.

// "debug" (DebugNamespace.cpp): "ping" logs "debug pong: " plus the
// arguments and answers true; "log" logs "log: " plus the text of
// "message" (or "nil") and answers true; "showList" is an unhandled pair.
ExtensionNamespace debugNamespace();

// "ui" (UINamespace.cpp): "showList" reads its list with
// `listFromArguments` (items with their optional keys, the list's state;
// malformed items skipped) and hands it to `presenter.present` with its
// events, answering true: with "filter" in the callback info each filter
// text comes back as a "filter" event, unless the host filters the list
// ("filtering": "host"); with "action" the chosen item comes back whole as
// an "action" event, the chosen action's id under "action" when the item
// has actions (mode once). "updateList" hands its list to
// `presenter.update` and answers true. A list `listFromArguments` refuses
// fails with "Malformed items for <signature>", unlogged. "ping" and "log"
// are unhandled pairs.
struct ListPresenter {
  // Shows a list with its state and where its events go.
  std::function<void(ListPresentation presentation)> present;
  // Replaces the items and state of the list shown last.
  std::function<void(List list)> update;
};
ExtensionNamespace uiNamespace(ListPresenter presenter);

// "extension" (ExtensionEventsNamespace.cpp): the extension host's notices
// "failed", "console" and "idle", decoded by `ExtensionEvent` and handed to
// `deliver`, answered true; and its greeting "hello", decoded by
// `ServiceGreeting` and handed to `greet`, answered with the host app's
// version `greet` returns (an empty dictionary for an empty version).
ExtensionNamespace extensionEventsNamespace(
    std::function<void(const ExtensionEvent&)> deliver,
    std::function<std::string(const ServiceGreeting&)> greet);

// The method of a "debug"/"ui" pair that names the other namespace's
// method: logs at warning level "Unhandled message: " plus the signature
// and fails with the same text.
void answerUnhandled(NamespaceRequest request);

}  // namespace nimbrel

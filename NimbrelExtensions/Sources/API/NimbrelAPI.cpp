/*
 * Routes one namespaced message from an extension to whatever serves it, with the answer going out
 * through the completion. The extension's own life events are tried first, then the handlers
 * registered for further namespaces, then the built-in debug and list calls; a message that
 * matches none of them is answered with a failure. For a list request the items are parsed, the
 * filter and action are wrapped around the caller's callback, and the view gets the result if it
 * is still alive. The handler fields have no lock, so they must be set before dispatching starts.
 */
#include "API/NimbrelAPI.h"

#include <utility>

#include "ExtensionsLogging/ExtensionsCategory.h"
#include "Foundation/Precondition.h"

namespace nimbrel {
namespace {

constinit ExtensionsFileLogger logger;

// Answers a message the dispatcher cannot act on: the warning is logged and
// the same text goes back as the failure, so the extension learns why.
void answerWithWarning(const std::string& text, const NimbrelAPI::Completion& completion) {
  logger->warning(text);
  completion(NimbrelError(text));
}

// The rows of "items": every dictionary element with string "id", "title"
// and "subtitle", in order; other elements are skipped. Nothing when "items"
// is missing or is not an array of dictionaries.
std::optional<std::vector<ListItem>> listItems(const Dictionary& arguments) {
  const Value* items = arguments.find("items");
  if (items == nullptr || items->arrayValue() == nullptr) return std::nullopt;
  std::vector<ListItem> list;
  for (const Value& element : *items->arrayValue()) {
    const Dictionary* row = element.dictionaryValue();
    // One element that is no dictionary voids the whole list, while a dictionary lacking one of
    // the strings is only dropped. A full row followed by {"id": "b"} gives one row; a full row
    // followed by 5 gives nothing. An empty array gives an empty list, which still counts as well
    // formed.
    if (row == nullptr) return std::nullopt;
    const Value* id = row->find("id");
    const Value* title = row->find("title");
    const Value* subtitle = row->find("subtitle");
    if (id == nullptr || title == nullptr || subtitle == nullptr) continue;
    if (!id->stringValue() || !title->stringValue() || !subtitle->stringValue()) continue;
    list.push_back({*id->stringValue(), *title->stringValue(), *subtitle->stringValue()});
  }
  return list;
}

}  // namespace

NimbrelAPI::NimbrelAPI(std::shared_ptr<NimbrelAppManager> appManager,
                       std::weak_ptr<NimbrelExtensionView> view)
    : appManager_(std::move(appManager)), view_(std::move(view)) {
  logger->info("init");
}

NimbrelAPI::~NimbrelAPI() { logger->info("deinit"); }

void NimbrelAPI::ping() const { logger->info("pong"); }

void NimbrelAPI::setExtensionEventHandler(ExtensionEventHandler handler) {
  extensionEventHandler_ = std::move(handler);
}

void NimbrelAPI::setNamespaceHandler(std::string nameSpace, NamespaceHandler handler) {
  // Registered handlers are looked up before the `debug` and `ui` branches, so without this check
  // one could take those over; one for `extension` would never be reached.
  precondition(nameSpace != "debug" && nameSpace != "ui" && nameSpace != "extension",
               "The built-in namespace " + nameSpace + " cannot be replaced");
  // Each namespace has one entry, so setting it again replaces the earlier handler in place.
  for (auto& [name, existing] : namespaceHandlers_) {
    if (name == nameSpace) {
      existing = std::move(handler);
      return;
    }
  }
  namespaceHandlers_.emplace_back(std::move(nameSpace), std::move(handler));
}

void NimbrelAPI::dispatchExtensionEvent(std::string_view method, const Dictionary& arguments,
                                        const Completion& completion) const {
  // A missing key and a value that is no string both give the fallback: a `level` of 3 reads as
  // "log".
  const auto text = [&](const char* key, const char* fallback) {
    const Value* value = arguments.find(key);
    return value != nullptr && value->stringValue() != nullptr ? *value->stringValue()
                                                               : std::string(fallback);
  };
  ExtensionEvent event;
  if (method == "failed") {
    event.kind = ExtensionEvent::Kind::failed;
  } else if (method == "console") {
    event.kind = ExtensionEvent::Kind::console;
    event.level = text("level", "log");
  } else if (method == "idle") {
    event.kind = ExtensionEvent::Kind::idle;
    const Value* callbacks = arguments.find("callbacks");
    event.callbacks = callbacks != nullptr ? callbacks->integerValue().value_or(0) : 0;
  } else {
    answerWithWarning("Unknown methodName: " + std::string(method), completion);
    return;
  }
  event.message = text("message", "");
  // The event is delivered before the answer goes out, so the handler has returned by the time
  // `completion` runs.
  if (extensionEventHandler_) {
    extensionEventHandler_(event);
  } else if (event.kind == ExtensionEvent::Kind::failed) {
    logger->error("Extension failed: " + event.message);
  } else if (event.kind == ExtensionEvent::Kind::idle) {
    logger->debug("Extension idle");
  } else {
    logger->info("Extension console." + event.level + ": " + event.message);
  }
  completion(Value(true));
}

void NimbrelAPI::showList(std::vector<ListItem> items, ListFilter filter, ListAction action) const {
  // The locked pointer keeps the view alive until its call returns, even if its last owner lets go
  // meanwhile.
  auto view = view_.lock();
  if (!view) return;
  if (action) {
    view->showListWithAction(std::move(items), std::move(filter), std::move(action));
  } else {
    view->showList(std::move(items), std::move(filter));
  }
}

void NimbrelAPI::dispatchMessage(std::string_view nameSpace, std::string_view method,
                                 const Dictionary& arguments, Callback callback,
                                 const Dictionary& callbackInfo,
                                 const Completion& completion) const {
  const std::string argumentsText = arguments.description();
  std::string callText;
  callText.append(nameSpace).append(".").append(method).append("(");
  callText.append(argumentsText).append(")");
  logger->debug(callText);

  if (nameSpace == "extension") {
    dispatchExtensionEvent(method, arguments, completion);
    return;
  }
  // A registered handler gets neither `callback` nor `callbackInfo`, so it can answer the message
  // but has no way here to send later events.
  for (const auto& [name, handler] : namespaceHandlers_) {
    if (name == nameSpace) {
      handler(method, arguments, completion);
      return;
    }
  }
  const bool isDebug = nameSpace == "debug";
  if (!isDebug && nameSpace != "ui") {
    answerWithWarning("Unknown namespace: " + std::string(nameSpace), completion);
    return;
  }
  // This checks only that one of the built-in namespaces knows the method. debug.showList passes
  // here and ends in the last branch as "Unhandled message", while ui.other stops here as "Unknown
  // methodName".
  if (method != "ping" && method != "log" && method != "showList") {
    answerWithWarning("Unknown methodName: " + std::string(method), completion);
    return;
  }

  if (isDebug && method == "ping") {
    logger->info("debug pong: " + argumentsText);
    completion(Value(true));
  } else if (isDebug && method == "log") {
    const Value* message = arguments.find("message");
    logger->info("log: " + (message != nullptr ? message->description() : std::string("nil")));
    completion(Value(true));
  } else if (!isDebug && method == "showList") {
    dispatchShowList(callText, arguments, std::move(callback), callbackInfo, completion);
  } else {
    answerWithWarning("Unhandled message: " + callText, completion);
  }
}

void NimbrelAPI::dispatchShowList(const std::string& callText, const Dictionary& arguments,
                                  Callback callback, const Dictionary& callbackInfo,
                                  const Completion& completion) const {
  // Parsing comes first so that a malformed list leaves the view as it was. A vanished view still
  // gets the answer true, since `showList` does not tell whether anything was shown.
  auto items = listItems(arguments);
  if (!items) {
    // Not logged, like every other malformed list; the failure tells the extension.
    completion(NimbrelError("Malformed items for " + callText));
    return;
  }
  // The presence of "filter" decides, whatever its value.
  ListFilter filter = [](const std::string&) {};
  // Without the key the empty lambda stays in place, so the view gets a filter it can call either
  // way. The replacement copies `callback` because the view may use it long after this dispatch
  // has returned.
  if (callbackInfo.contains("filter")) {
    filter = [callback](const std::string& text) {
      if (callback) callback(CallbackParameters("filter", Value(text), CallbackMode::once));
    };
  }
  // With "action", the item the user chooses comes back as an "action"
  // event carrying the item.
  ListAction action;
  // Left empty without the key, which makes `showList` choose the plain list.
  if (callbackInfo.contains("action")) {
    action = [callback](const ListItem& item) {
      Dictionary row;
      row.set("id", Value(item.id));
      row.set("title", Value(item.title));
      row.set("subtitle", Value(item.subtitle));
      if (callback)
        callback(CallbackParameters("action", Value(std::move(row)), CallbackMode::once));
    };
  }
  showList(std::move(*items), std::move(filter), std::move(action));
  completion(Value(true));
}

}  // namespace nimbrel

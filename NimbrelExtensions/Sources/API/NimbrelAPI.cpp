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
  precondition(nameSpace != "debug" && nameSpace != "ui" && nameSpace != "extension",
               "The built-in namespace " + nameSpace + " cannot be replaced");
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
  if (method != "ping" && method != "log" && method != "showList" && method != "updateList") {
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
  } else if (!isDebug && method == "updateList") {
    auto list = listFromArguments(arguments);
    if (!list) return completion(NimbrelError("Malformed items for " + callText));
    if (auto view = view_.lock()) view->updateList(std::move(*list));
    completion(Value(true));
  } else {
    answerWithWarning("Unhandled message: " + callText, completion);
  }
}

void NimbrelAPI::dispatchShowList(const std::string& callText, const Dictionary& arguments,
                                  Callback callback, const Dictionary& callbackInfo,
                                  const Completion& completion) const {
  auto list = listFromArguments(arguments);
  if (!list) {
    // Not logged, like every other malformed list; the failure tells the extension.
    completion(NimbrelError("Malformed items for " + callText));
    return;
  }
  ListPresentation presentation;
  // The presence of "filter" decides, whatever its value; a list the host
  // filters sends no text to the extension.
  if (callbackInfo.contains("filter") && !list->filtersOnHost()) {
    presentation.filter = [callback](const std::string& text) {
      if (callback) callback(CallbackParameters("filter", Value(text), CallbackMode::once));
    };
  }
  // With "action", the item the user chooses comes back as an "action"
  // event carrying the item, with the chosen action's id under "action"
  // when the item has actions.
  if (callbackInfo.contains("action")) {
    presentation.action = [callback](const ListItem& item, const std::string& actionID) {
      Encoder encoder;
      if (!callback || !item.encode(encoder).ok()) return;
      Value row = encoder.takeValue();
      if (!item.actions.empty() && row.dictionaryValue() != nullptr) {
        row.dictionaryValue()->set("action", Value(actionID));
      }
      callback(CallbackParameters("action", std::move(row), CallbackMode::once));
    };
  }
  presentation.list = std::move(*list);
  if (auto view = view_.lock()) view->present(std::move(presentation));
  completion(Value(true));
}

}  // namespace nimbrel

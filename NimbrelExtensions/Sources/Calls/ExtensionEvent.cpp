/*
 * Builds the extension's life events and converts them to and from the calls that carry them. Each
 * factory sets only the fields of its kind and leaves the rest at their defaults, so an event made
 * by one comes back equal after `call` and `decode`.
 */
#include "Calls/ExtensionEvent.h"

#include <utility>

namespace nimbrel {

ExtensionEvent ExtensionEvent::failure(std::string message) {
  ExtensionEvent event;
  event.kind = Kind::failed;
  event.message = std::move(message);
  return event;
}

ExtensionEvent ExtensionEvent::consoleLine(std::string level, std::string message) {
  ExtensionEvent event;
  event.kind = Kind::console;
  event.level = std::move(level);
  event.message = std::move(message);
  return event;
}

ExtensionEvent ExtensionEvent::idleness(std::int64_t callbacks) {
  ExtensionEvent event;
  event.kind = Kind::idle;
  event.callbacks = callbacks;
  return event;
}

// A new kind needs a case here and a branch in `decode`; without the case its call would go out
// with an empty method.
ExtensionCall ExtensionEvent::call() const {
  ExtensionCall call;
  call.nameSpace = std::string(kNamespace);
  switch (kind) {
    case Kind::failed:
      call.method = "failed";
      call.arguments = Dictionary{{"message", message}};
      break;
    case Kind::console:
      call.method = "console";
      call.arguments = Dictionary{{"level", level}, {"message", message}};
      break;
    case Kind::idle:
      call.method = "idle";
      call.arguments = Dictionary{{"callbacks", callbacks}};
      break;
  }
  // The id is random, so two calls made from the same event compare unequal.
  call.callbackId = ExtensionCall::newCallbackId();
  return call;
}

std::optional<ExtensionEvent> ExtensionEvent::decode(std::string_view method,
                                                     const Dictionary& arguments) {
  const auto text = [&](const char* key, const char* fallback) {
    const Value* value = arguments.find(key);
    return value != nullptr && value->stringValue() != nullptr ? *value->stringValue()
                                                               : std::string(fallback);
  };
  ExtensionEvent event;
  if (method == "failed") {
    event.kind = Kind::failed;
  } else if (method == "console") {
    event.kind = Kind::console;
    // Only a missing or non-string level becomes "log"; an unknown or empty string is kept as it
    // came.
    event.level = text("level", "log");
  } else if (method == "idle") {
    event.kind = Kind::idle;
    const Value* callbacks = arguments.find("callbacks");
    event.callbacks = callbacks != nullptr ? callbacks->integerValue().value_or(0) : 0;
  } else {
    return std::nullopt;
  }
  // Read for idle events too; `call` writes no message for them, so it stays empty.
  event.message = text("message", "");
  return event;
}

}  // namespace nimbrel

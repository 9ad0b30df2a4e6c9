#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "API/ListModel.h"
#include "Foundation/Value.h"

namespace nimbrel {

// Whether the extension's callback stays registered after a delivery.
enum class CallbackMode { once, keepAlive };

// "once" or "keepAlive".
std::string_view rawValue(CallbackMode mode);
// The mode spelled exactly "once" or "keepAlive"; nothing for any other text.
std::optional<CallbackMode> callbackModeFromRawValue(std::string_view text);

// What a later event carries back to the extension.
struct CallbackParameters {
  std::string type;
  CallbackMode mode = CallbackMode::once;
  std::optional<Value> data;

  CallbackParameters(std::string eventType, std::optional<Value> eventData, CallbackMode eventMode)
      : type(std::move(eventType)), mode(eventMode), data(std::move(eventData)) {}
};

}  // namespace nimbrel

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Coding/Decoder.h"
#include "Coding/Encoder.h"
#include "Foundation/Result.h"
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

// One row of a list: a JSON object with exactly the required string keys
// "id", "title" and "subtitle".
struct ListItem {
  std::string id;
  std::string title;
  std::string subtitle;

  static Result<ListItem> decode(const Decoder& decoder);
  Result<void> encode(Encoder& encoder) const;
  bool operator==(const ListItem&) const = default;
};

// A list as JSON: {"items": [ListItem...]}.
struct List {
  std::vector<ListItem> items;

  static Result<List> decode(const Decoder& decoder);
  Result<void> encode(Encoder& encoder) const;
  bool operator==(const List&) const = default;
};

}  // namespace nimbrel

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Calls/ExtensionCall.h"
#include "Foundation/Value.h"

namespace nimbrel {

// What the extension host tells the host app about the extension's life,
// as calls of the namespace "extension" (so the two link interfaces stay as
// they are): a failure ("failed" {message}: an uncaught error, a failed or
// refused start, a stop for running too long or using too much memory), a
// line of console output ("console" {level, message}), or that the
// extension is done for now ("idle" {callbacks}: main finished, no call
// waiting for its answer, no timer pending, nothing waiting to run), with
// the number of callback messages the service had handled by then. Both
// ends read and write these only through this type.
struct ExtensionEvent {
  enum class Kind { failed, console, idle };

  static constexpr std::string_view kNamespace = "extension";

  Kind kind = Kind::failed;
  std::string level;  // console only: log, info, warn, error or debug
  std::string message;
  std::int64_t callbacks = 0;  // idle only

  static ExtensionEvent failure(std::string message);
  static ExtensionEvent consoleLine(std::string level, std::string message);
  static ExtensionEvent idleness(std::int64_t callbacks);

  // The call that carries the event: namespace "extension", the method of
  // its kind, its arguments, a fresh callback id nobody registers (the
  // answer is not waited for) and no callback info.
  ExtensionCall call() const;
  // The event of an "extension" call's method and arguments: missing or
  // mistyped texts read as empty ("log" for a missing level), a missing
  // count as 0. Nothing for a method that is no event.
  static std::optional<ExtensionEvent> decode(std::string_view method, const Dictionary& arguments);

  bool operator==(const ExtensionEvent&) const = default;
};

}  // namespace nimbrel

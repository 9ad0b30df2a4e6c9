#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Calls/ExtensionCall.h"
#include "Foundation/Value.h"

namespace nimbrel {

// The versions the two ends exchange when a connection is accepted, as the
// call "extension"/"hello" (so the link interfaces stay as they are): the
// service sends its version, its process id and the command that restarts
// it, right after its `ping`; the host app answers with its own version
// ({"version": ...}). Either end can then tell the user when they differ.
// Both ends read and write the call and its answer only through this type.
struct ServiceGreeting {
  static constexpr std::string_view kMethod = "hello";

  std::string version;
  std::int64_t processIdentifier = 0;
  // What a user runs to restart the service, for example
  // "systemctl --user restart <unit>" or "kill <pid>".
  std::string restartCommand;

  // Namespace "extension", method "hello", the three values as arguments
  // ("version", "processIdentifier", "restartCommand"), a fresh callback id
  // nobody registers and no callback info.
  ExtensionCall call() const;
  // The greeting of a "hello" call's arguments; missing or mistyped values
  // read as empty (0 for the process id).
  static ServiceGreeting decode(const Dictionary& arguments);

  // The host app's answer: {"version": hostVersion}.
  static Value answer(std::string hostVersion);
  // The version in a host app's answer; nothing when it carries none (a
  // host app that does not know the greeting answers it with a failure).
  static std::optional<std::string> answeredVersion(const Value& answer);

  bool operator==(const ServiceGreeting&) const = default;
};

}  // namespace nimbrel

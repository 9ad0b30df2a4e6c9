#pragma once

#include <source_location>
#include <string_view>

namespace nimbrel {

// Stops the process with `message` and the caller's location. For programming
// errors only; failures that a caller can handle travel as `Result`.
[[noreturn]] void fatalError(std::string_view message,
                             std::source_location location = std::source_location::current());

// Stops the process through `fatalError` when `condition` is false.
inline void precondition(bool condition, std::string_view message,
                         std::source_location location = std::source_location::current()) {
  if (!condition) fatalError(message, location);
}

}  // namespace nimbrel

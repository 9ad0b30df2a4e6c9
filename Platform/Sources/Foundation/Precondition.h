#pragma once

#include <string_view>

namespace nimbrel {

// Stops the process with `message` and the caller's file and line. For
// programming errors only; failures that a caller can handle travel as
// `Result`. (The location comes from compiler builtins rather than
// std::source_location, which clang 14 with libstdc++ 12 cannot provide.)
[[noreturn]] void fatalError(std::string_view message, const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE());

// Stops the process through `fatalError` when `condition` is false.
inline void precondition(bool condition, std::string_view message,
                         const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
  if (!condition) fatalError(message, file, line);
}

}  // namespace nimbrel

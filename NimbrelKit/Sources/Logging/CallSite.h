#pragma once

#include <cstdint>

namespace nimbrel {

// Where a logging or error-making call was made: the full path of the source
// file, the bare name of the calling function and the line. Every such
// operation takes one as its last parameter, defaulting to the caller's own
// site through `CallSite::current()`.
//
// This stands in for std::source_location, which the project's second
// compiler (clang 14 with libstdc++ 12) cannot provide; the builtins used here
// exist in both compilers and, as default arguments, take the values of the
// call site. The strings are the compiler's own literals (static storage), so
// a CallSite is a trivially copyable value safe to keep and pass between
// threads. A hand-made CallSite must point at strings that outlive it.
struct CallSite {
  const char* file = "";
  const char* function = "";
  std::uint32_t line = 0;

  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    const char* function = __builtin_FUNCTION(),
                                    std::uint32_t line = __builtin_LINE()) noexcept {
    return CallSite{file, function, line};
  }
};

}  // namespace nimbrel

#pragma once

#include <string_view>

#include "Regex/NSRegularExpression.h"

namespace nimbrel {

// Compiles `pattern` with the case-insensitive option only. The pattern is
// part of the program, so one that does not compile is a programming error:
// the process stops with "Invalid regular expression <pattern>: <error>".
// Safe from any thread; callers keep the result (typically in a
// function-local static) rather than compiling per use.
NSRegularExpression caseInsensitiveRegularExpression(std::string_view pattern);

}  // namespace nimbrel

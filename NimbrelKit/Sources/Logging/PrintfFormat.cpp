#include "Logging/PrintfFormat.h"

#include <cstdarg>
#include <cstdio>

namespace nimbrel::printf_format {

// The checker's error markers are never called at run time; they are defined
// so that no build mode leaves them unresolved.
void printfDirectiveIsIncomplete() {}
void printfConversionIsNotSupported() {}
void printfDirectiveNeedsAnotherArgument() {}
void printfArgumentTypeDoesNotMatchDirective() {}
void printfHasMoreArgumentsThanDirectives() {}
void printfFormatIsNull() {}

std::string formatChecked(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string text;
  if (needed < 0) {
    va_end(again);
    return text;  // only an encoding failure of a wide argument gets here
  }
  const auto size = static_cast<std::size_t>(needed);
  if (size < sizeof buffer) {
    text.assign(buffer, size);
  } else {
    text.resize(size);
    std::vsnprintf(text.data(), size + 1, format, again);
  }
  va_end(again);
  return text;
}

}  // namespace nimbrel::printf_format

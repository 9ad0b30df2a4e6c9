/*
 * Does the run-time half of printf-style formatting for formats already checked at compile time. A
 * plain format goes to the C formatter in one call. An annotated one is split into directives,
 * each rebuilt without its annotation and formatted alone, so that a private value can be replaced
 * without being formatted. Both paths rely on the checker: argument count and types are not tested
 * again here.
 */
#include "Logging/PrintfFormat.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <string_view>

namespace nimbrel::printf_format {

// The checker's error markers are never called at run time; they are defined
// so that no build mode leaves them unresolved.
void printfDirectiveIsIncomplete() {}
void printfConversionIsNotSupported() {}
void printfDirectiveNeedsAnotherArgument() {}
void printfArgumentTypeDoesNotMatchDirective() {}
void printfHasMoreArgumentsThanDirectives() {}
void printfFormatIsNull() {}
void printfAnnotationIsNotSupported() {}

// Tries a stack buffer first and formats a second time only when the text turns out longer.
std::string formatChecked(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first `vsnprintf` uses up `args`, so a second pass needs its own copy.
  va_copy(again, args);
  // Returns the full length without the terminator, even when the buffer cut the text short.
  const int needed = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string text;
  if (needed < 0) {
    va_end(again);
    return text;  // only an encoding failure of a wide argument gets here
  }
  const auto size = static_cast<std::size_t>(needed);
  // Strictly less, because the terminator needs a byte too: 255 characters fit the buffer, 256
  // take the second pass.
  if (size < sizeof buffer) {
    text.assign(buffer, size);
  } else {
    text.resize(size);
    // The extra byte lets the terminator land on the string's own null at `text[size]`; passing
    // `size` would lose the last character.
    std::vsnprintf(text.data(), size + 1, format, again);
  }
  va_end(again);
  return text;
}

namespace {

// `value` formatted by the single directive `directiveText`, after up to two "*"
// arguments.
template <class V>
void appendDirective(std::string& out, const std::string& directiveText, const int* stars,
                     int starCount, V value) {
  // The star count is at most two, a width and a precision, so the default case means two. They go
  // before the value, in the order printf reads them.
  switch (starCount) {
    case 0:
      out += formatChecked(directiveText.c_str(), value);
      return;
    case 1:
      out += formatChecked(directiveText.c_str(), stars[0], value);
      return;
    default:
      out += formatChecked(directiveText.c_str(), stars[0], stars[1], value);
      return;
  }
}

// Hands `arg` on as the C type that the conversion and its length modifier
// name; the checker has made sure the argument has that size.
void appendConverted(std::string& out, const std::string& directiveText, const int* stars,
                     int starCount, char conversion, std::string_view length,
                     const ErasedArg& arg) {
  // A variadic call does no conversion to the type the directive names, so each branch must cast
  // to exactly that type.
  switch (conversion) {
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (length == "L") {
        appendDirective(out, directiveText, stars, starCount, arg.floating);
      } else {
        // Exact, since the value was widened from a double when it was erased.
        appendDirective(out, directiveText, stars, starCount, static_cast<double>(arg.floating));
      }
      return;
    case 's':
      if (length == "l") {
        appendDirective(out, directiveText, stars, starCount,
                        static_cast<const wchar_t*>(arg.pointer));
      } else {
        appendDirective(out, directiveText, stars, starCount,
                        static_cast<const char*>(arg.pointer));
      }
      return;
    case 'p':
      appendDirective(out, directiveText, stars, starCount, arg.pointer);
      return;
    case 'c':
      if (length == "l") {
        appendDirective(out, directiveText, stars, starCount,
                        static_cast<std::wint_t>(arg.integer));
      } else {
        appendDirective(out, directiveText, stars, starCount, static_cast<int>(arg.integer));
      }
      return;
    default:  // d i u o x X
      if (length == "l") {
        appendDirective(out, directiveText, stars, starCount, static_cast<long>(arg.integer));
      } else if (length == "ll") {
        appendDirective(out, directiveText, stars, starCount, static_cast<long long>(arg.integer));
      } else if (length == "j") {
        appendDirective(out, directiveText, stars, starCount, arg.integer);
      } else if (length == "z") {
        appendDirective(out, directiveText, stars, starCount,
                        static_cast<std::size_t>(arg.integer));
      } else if (length == "t") {
        appendDirective(out, directiveText, stars, starCount,
                        static_cast<std::ptrdiff_t>(arg.integer));
      } else {
        // Covers no modifier, h and hh, which all take a promoted int. An unsigned 4294967295
        // becomes the int -1 here, and "%u" reads the same bits back as 4294967295.
        appendDirective(out, directiveText, stars, starCount, static_cast<int>(arg.integer));
      }
      return;
  }
}

bool isFlag(char c) {
  return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
}
bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Walks the format once, copying literal text and consuming arguments strictly in directive order.
// The loops have no bounds of their own; they stop correctly because the checker accepted the same
// text.
std::string formatAnnotated(const char* format, const ErasedArg* args, std::size_t count) {
  std::string out;
  std::size_t next = 0;
  const auto take = [&]() -> const ErasedArg& {
    static const ErasedArg none;
    return next < count ? args[next++] : none;  // the checker matched the count
  };
  std::size_t i = 0;
  while (format[i] != '\0') {
    if (format[i] != '%') {
      // Copies the whole run up to the next '%' in one append, without passing it through printf.
      const std::size_t start = i;
      while (format[i] != '\0' && format[i] != '%') ++i;
      out.append(format + start, i - start);
      continue;
    }
    ++i;
    // "%%" consumes no argument.
    if (format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    bool redacted = false;
    if (format[i] == '{') {
      redacted = format[i + 1] == 'p' && format[i + 2] == 'r';  // "{private}", else "{public}"
      while (format[i] != '}') ++i;
      ++i;
    }
    // Starts afresh after the annotation, which the C formatter would not understand.
    std::string directiveText = "%";
    int stars[2] = {0, 0};
    int starCount = 0;
    while (isFlag(format[i])) directiveText += format[i++];
    // The first round reads the width and the second the precision, entered only after a '.'. For
    // "%{public}-8.*f" with 3 and 2.5, the flag and width are copied, the star takes 3, and
    // "%-8.*f" yields "2.500" padded to eight characters.
    for (int part = 0; part < 2; ++part) {
      if (format[i] == '*') {
        // Stars take their arguments before the value does, even in a private directive, to keep
        // later arguments aligned.
        stars[starCount++] = static_cast<int>(take().integer);
        directiveText += format[i++];
      } else {
        while (isDigitChar(format[i])) directiveText += format[i++];
      }
      if (part == 0 && format[i] == '.') {
        directiveText += format[i++];
      } else {
        break;
      }
    }
    const std::size_t lengthStart = i;
    // The checker allows a single modifier, so this run is empty, one letter, "hh" or "ll".
    while (format[i] == 'h' || format[i] == 'l' || format[i] == 'j' || format[i] == 'z' ||
           format[i] == 't' || format[i] == 'L') {
      ++i;
    }
    const std::string_view length(format + lengthStart, i - lengthStart);
    directiveText.append(length);
    const char conversion = format[i++];
    directiveText += conversion;
    // Taken even when redacted; otherwise the next directive would print this private value.
    const ErasedArg& value = take();
    if (redacted) {
      out += "<redacted>";
    } else {
      appendConverted(out, directiveText, stars, starCount, conversion, length, value);
    }
  }
  return out;
}

}  // namespace nimbrel::printf_format

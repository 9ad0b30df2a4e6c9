#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "Logging/CallSite.h"

namespace nimbrel {

// Compile-time checking of printf-style formats for the logger's `debugf`,
// `infof`, `warningf` and `errorf`.
//
// A `PrintfFormat<Args...>` can only be made in a constant expression from a
// format text, so the format is always a fixed text written in the program,
// never outside input. Its consteval constructor parses the directives and
// checks them against the argument types; a mismatch stops the compilation at
// the call with the name of one of the `printf*` functions below in the
// message. This works the same under GCC 12 and clang 14, where a format
// attribute could not be combined with a defaulted call site.
//
// Directives: flags "-+ #0'", a width and precision as digits or "*" (an int
// argument), the length modifiers hh h l ll j z t L, and the conversions
// d i u o x X (an integer whose promoted size matches the length modifier;
// signedness is not checked), f F e E g G a A (double, or long double with L),
// c (an integer; lc a wint_t), s (a C string or a std::string; ls a wide C
// string), p (a pointer) and "%%". "%n" and positional arguments ("%1$d") are
// refused. Every argument must be used.
//
// A directive may carry a visibility annotation right after its "%":
// "%{public}s" writes the value as it is (the same as no annotation), and
// "%{private}d" writes "<redacted>" in its place, as private metadata values
// are shown; the value is never formatted. Other annotations are refused.
namespace printf_format {

// Called only inside the consteval checker: reaching one of them makes the
// format call fail to compile, and the compiler names the function.
void printfDirectiveIsIncomplete();
void printfConversionIsNotSupported();
void printfDirectiveNeedsAnotherArgument();
void printfArgumentTypeDoesNotMatchDirective();
void printfHasMoreArgumentsThanDirectives();
void printfFormatIsNull();
void printfAnnotationIsNotSupported();

enum class ArgKind : std::uint8_t {
  integer,
  floating,
  longDouble,
  cString,
  wideString,
  pointer,
  other
};

struct ArgInfo {
  ArgKind kind = ArgKind::other;
  std::size_t promotedSize = 0;  // integers only: the size after the default promotions
};

template <class T>
constexpr ArgInfo argInfo() {
  using U = std::decay_t<T>;
  if constexpr (std::is_integral_v<U>) {
    return {ArgKind::integer, sizeof(U) < sizeof(int) ? sizeof(int) : sizeof(U)};
  } else if constexpr (std::is_same_v<U, long double>) {
    return {ArgKind::longDouble, 0};
  } else if constexpr (std::is_floating_point_v<U>) {
    return {ArgKind::floating, 0};
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*> ||
                       std::is_same_v<U, std::string>) {
    return {ArgKind::cString, 0};
  } else if constexpr (std::is_same_v<U, const wchar_t*> || std::is_same_v<U, wchar_t*>) {
    return {ArgKind::wideString, 0};
  } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
    return {ArgKind::pointer, 0};
  } else {
    return {ArgKind::other, 0};
  }
}

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

enum class Length : std::uint8_t { none, hh, h, l, ll, j, z, t, L };

constexpr std::size_t integerSize(Length length) {
  switch (length) {
    case Length::l:
      return sizeof(long);
    case Length::ll:
      return sizeof(long long);
    case Length::j:
      return sizeof(std::intmax_t);
    case Length::z:
      return sizeof(std::size_t);
    case Length::t:
      return sizeof(std::ptrdiff_t);
    default:
      return sizeof(int);  // none, hh and h take a promoted int
  }
}

template <std::size_t N>
class Checker {
 public:
  constexpr explicit Checker(const std::array<ArgInfo, N>& args) : args_(args) {}

  constexpr void check(const char* format) {
    if (format == nullptr) printfFormatIsNull();
    for (std::size_t i = 0; format[i] != '\0'; ++i) {
      if (format[i] != '%') continue;
      i = directive(format, i + 1);
    }
    if (next_ != N) printfHasMoreArgumentsThanDirectives();
  }

  // Whether a checked format has any "%{...}" annotation.
  constexpr bool annotated() const { return annotated_; }

 private:
  // Whether `word` followed by "}" starts at f[i].
  static constexpr bool annotationAt(const char* f, std::size_t i, const char* word) {
    for (; *word != '\0'; ++word, ++i) {
      if (f[i] != *word) return false;
    }
    return f[i] == '}';
  }

  // Checks the directive whose text starts at `i` (just after '%'); returns
  // the index of its conversion character.
  constexpr std::size_t directive(const char* f, std::size_t i) {
    if (f[i] == '%') return i;
    if (f[i] == '{') {
      if (annotationAt(f, i + 1, "public")) {
        i += 8;
      } else if (annotationAt(f, i + 1, "private")) {
        i += 9;
      } else {
        printfAnnotationIsNotSupported();
      }
      annotated_ = true;
      if (f[i] == '%') printfConversionIsNotSupported();
    }
    while (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0' ||
           f[i] == '\'') {
      ++i;
    }
    i = widthOrPrecision(f, i);
    if (f[i] == '.') i = widthOrPrecision(f, i + 1);
    if (f[i] == '$') printfConversionIsNotSupported();
    Length length = Length::none;
    if (f[i] == 'h') {
      length = f[i + 1] == 'h' ? Length::hh : Length::h;
      i += length == Length::hh ? 2 : 1;
    } else if (f[i] == 'l') {
      length = f[i + 1] == 'l' ? Length::ll : Length::l;
      i += length == Length::ll ? 2 : 1;
    } else if (f[i] == 'j' || f[i] == 'z' || f[i] == 't' || f[i] == 'L') {
      length = f[i] == 'j'   ? Length::j
               : f[i] == 'z' ? Length::z
               : f[i] == 't' ? Length::t
                             : Length::L;
      ++i;
    }
    conversion(f[i], length);
    return i;
  }

  constexpr std::size_t widthOrPrecision(const char* f, std::size_t i) {
    if (f[i] == '*') {
      expectInteger(sizeof(int));
      return i + 1;
    }
    while (isDigit(f[i])) ++i;
    return i;
  }

  constexpr void conversion(char c, Length length) {
    switch (c) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (length == Length::L) printfConversionIsNotSupported();
        expectInteger(integerSize(length));
        return;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length == Length::L) {
          expect(ArgKind::longDouble);
        } else if (length == Length::none || length == Length::l) {
          expect(ArgKind::floating);
        } else {
          printfConversionIsNotSupported();
        }
        return;
      case 'c':
        if (length != Length::none && length != Length::l) printfConversionIsNotSupported();
        expectInteger(sizeof(int));
        return;
      case 's':
        if (length == Length::none) {
          expect(ArgKind::cString);
        } else if (length == Length::l) {
          expect(ArgKind::wideString);
        } else {
          printfConversionIsNotSupported();
        }
        return;
      case 'p': {
        if (length != Length::none) printfConversionIsNotSupported();
        const ArgKind kind = take().kind;
        if (kind != ArgKind::pointer && kind != ArgKind::cString && kind != ArgKind::wideString) {
          printfArgumentTypeDoesNotMatchDirective();
        }
        return;
      }
      case '\0':
        printfDirectiveIsIncomplete();
        return;
      default:  // includes %n, which writes through its argument
        printfConversionIsNotSupported();
        return;
    }
  }

  constexpr ArgInfo take() {
    if (next_ >= N) printfDirectiveNeedsAnotherArgument();
    return args_[next_++];
  }
  constexpr void expect(ArgKind kind) {
    if (take().kind != kind) printfArgumentTypeDoesNotMatchDirective();
  }
  constexpr void expectInteger(std::size_t size) {
    const ArgInfo info = take();
    if (info.kind != ArgKind::integer || info.promotedSize != size) {
      printfArgumentTypeDoesNotMatchDirective();
    }
  }

  std::array<ArgInfo, N> args_;
  std::size_t next_ = 0;
  bool annotated_ = false;
};

// Fills `format` (already checked) with the arguments, as vsnprintf does.
std::string formatChecked(const char* format, ...);

// One argument of an annotated format, kept until its directive says which C
// type to hand it on as.
struct ErasedArg {
  ArgKind kind = ArgKind::other;
  std::intmax_t integer = 0;      // integers, modulo 2^64 for the unsigned ones
  long double floating = 0;       // double and long double, exactly
  const void* pointer = nullptr;  // C strings, wide strings and pointers
};

template <class T>
ErasedArg erase(const T& value) {
  using U = std::decay_t<T>;
  ErasedArg arg;
  arg.kind = argInfo<T>().kind;
  if constexpr (std::is_integral_v<U>) {
    arg.integer = static_cast<std::intmax_t>(value);
  } else if constexpr (std::is_floating_point_v<U>) {
    arg.floating = value;
  } else if constexpr (std::is_same_v<U, std::string>) {
    arg.pointer = value.c_str();
  } else if constexpr (std::is_pointer_v<U> && std::is_function_v<std::remove_pointer_t<U>>) {
    arg.pointer = reinterpret_cast<const void*>(value);
  } else if constexpr (std::is_pointer_v<U>) {
    arg.pointer = static_cast<const void*>(value);
  }
  return arg;
}

// Fills an annotated `format` (already checked against `args`): each
// directive formatted on its own, private ones replaced by "<redacted>".
std::string formatAnnotated(const char* format, const ErasedArg* args, std::size_t count);

// What each argument is handed to the C formatter as.
template <class T>
decltype(auto) cArgument(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value.c_str();
  } else if constexpr (std::is_array_v<T>) {
    return static_cast<const std::remove_extent_t<T>*>(value);
  } else {
    return value;
  }
}

}  // namespace printf_format

// A printf-style format checked at compile time against `Args`, together
// with the call site that wrote it (so the format-taking logger calls still
// default their location). Made only from constant format texts; a plain
// value that may be copied freely.
template <class... Args>
class PrintfFormat {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): implicit so a literal is the argument.
  consteval PrintfFormat(const char* format, CallSite site = CallSite::current())
      : format_(format), site_(site) {
    printf_format::Checker<sizeof...(Args)> checker(
        std::array<printf_format::ArgInfo, sizeof...(Args)>{printf_format::argInfo<Args>()...});
    checker.check(format);
    annotated_ = checker.annotated();
  }

  const char* format() const { return format_; }
  const CallSite& site() const { return site_; }

  // The format filled with `args`.
  std::string fill(const Args&... args) const {
    if (annotated_) {
      const printf_format::ErasedArg erased[sizeof...(Args) + 1] = {printf_format::erase(args)...};
      return printf_format::formatAnnotated(format_, erased, sizeof...(Args));
    }
    return printf_format::formatChecked(format_, printf_format::cArgument(args)...);
  }

 private:
  const char* format_;
  CallSite site_;
  bool annotated_ = false;
};

// The parameter type of the format-taking calls; keeps `Args` deduced from
// the arguments alone.
template <class... Args>
using CheckedFormat = PrintfFormat<std::type_identity_t<Args>...>;

}  // namespace nimbrel

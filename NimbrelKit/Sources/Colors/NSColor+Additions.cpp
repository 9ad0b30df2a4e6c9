/*
 * Converts between colors and their CSS-style text. Reading goes through colorFromString, which
 * tries one reader per notation in a fixed order and keeps the first success; a reader matches its
 * regular expression, scans the named groups into numbers and builds an NSColor. Writing goes the
 * other way: components are rounded to integers or short decimals and then formatted as hex, rgba,
 * hsl or source code text. The HSL helpers translate to and from the hue, saturation and
 * brightness that NSColor works with. The only shared state is a set of function-local statics
 * (patterns, number formatter, name table), each built on first use and constant afterwards.
 */
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Colors/NSColor+Additions.h"
#include "Foundation/Hex.h"
#include "Regex/NSRegularExpression+Additions.h"

namespace nimbrel {

namespace {

// ---- Scanning group texts the way the platform's text scanner reads numbers:
// leading white space skipped, then as long a number as the text holds.

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Compares against ASCII digits directly, so the result does not depend on the C locale and a
// negative char is harmless, which std::isdigit does not promise.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns a narrower view of the caller's characters without copying; text that is all white space
// gives an empty view, so the scanners test for empty afterwards.
std::string_view skipSpace(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  return text;
}

// A hexadecimal integer, "0x" prefix allowed; saturates on overflow.
std::optional<std::uint64_t> scanHex(std::string_view text) {
  text = skipSpace(text);
  // The prefix is dropped only when a hex digit follows it. "0x1F" reads as 31, while "0xg" keeps
  // its leading zero, stops at the x and reads as 0.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      hexDigitValue(text[2]) >= 0) {
    text.remove_prefix(2);
  }
  if (text.empty() || hexDigitValue(text.front()) < 0) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = hexDigitValue(c);
    if (digit < 0) break;
    // Above max >> 4, a further shift by four bits would push set bits out. Once the value is
    // saturated this test holds for every later digit, so it stays at the maximum.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
      value = std::numeric_limits<std::uint64_t>::max();
    } else {
      value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
  }
  return value;
}

// A signed decimal integer; saturates at the 64-bit limits on overflow.
std::optional<std::int64_t> scanInteger(std::string_view text) {
  text = skipSpace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !isDigit(text.front())) return std::nullopt;
  std::uint64_t magnitude = 0;
  // The magnitude is collected unsigned and capped at 2^63, one more than INT64_MAX, so that the
  // most negative value can be represented before the sign is applied.
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;  // |INT64_MIN|
  for (char c : text) {
    if (!isDigit(c)) break;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. After reaching the limit the comparison is true for
    // each following digit, so the cap is kept.
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  if (negative) {
    // The limit is handled apart because 2^63 does not fit in int64_t and could not be cast and
    // then negated.
    return magnitude >= limit ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(magnitude);
  }
  return magnitude >= limit ? std::numeric_limits<std::int64_t>::max()
                            : static_cast<std::int64_t>(magnitude);
}

// A decimal floating-point number with optional fraction and exponent, read
// as a double and then narrowed to single precision; out-of-range values
// become infinity or zero.
std::optional<float> scanFloat(std::string_view text) {
  text = skipSpace(text);
  std::size_t length = 0;
  bool negative = false;
  // The sign is taken off by hand because std::from_chars does not accept a leading plus.
  if (length < text.size() && (text[length] == '+' || text[length] == '-')) {
    negative = text[length] == '-';
    ++length;
  }
  const std::size_t numberStart = length;
  // Counts digits on both sides of the point, so "5." and ".5" are numbers but a lone "." is not.
  std::size_t digits = 0;
  while (length < text.size() && isDigit(text[length])) ++length, ++digits;
  if (length < text.size() && text[length] == '.') {
    ++length;
    while (length < text.size() && isDigit(text[length])) ++length, ++digits;
  }
  if (digits == 0) return std::nullopt;
  // An exponent is included only if at least one digit follows the e and its optional sign. "2e"
  // therefore reads as 2 instead of failing.
  std::size_t exponentEnd = length;
  if (exponentEnd < text.size() && (text[exponentEnd] == 'e' || text[exponentEnd] == 'E')) {
    std::size_t at = exponentEnd + 1;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (at < text.size() && isDigit(text[at])) {
      while (at < text.size() && isDigit(text[at])) ++at;
      exponentEnd = at;
    }
  }
  const char* begin = text.data() + numberStart;
  const char* end = text.data() + exponentEnd;
  double value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
  // On a range error from_chars leaves the value untouched and does not say whether the number was
  // too large or too small, so the direction is worked out from the text.
  if (error == std::errc::result_out_of_range) {
    // Overflow has significant digits before the point or a positive exponent.
    const std::string_view number(begin, static_cast<std::size_t>(end - begin));
    const std::size_t exponentAt = number.find_first_of("eE");
    const bool negativeExponent = exponentAt != std::string_view::npos &&
                                  exponentAt + 1 < number.size() && number[exponentAt + 1] == '-';
    const std::string_view mantissa = number.substr(0, exponentAt);
    const std::string_view integerPart = mantissa.substr(0, mantissa.find('.'));
    const bool bigInteger = integerPart.find_first_of("123456789") != std::string_view::npos;
    value = bigInteger && !negativeExponent ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  float narrowed = 0;
  // Converting a double beyond the float range is undefined behavior, so infinity is assigned
  // explicitly instead of relying on the cast.
  if (value > static_cast<double>(std::numeric_limits<float>::max())) {
    narrowed = std::numeric_limits<float>::infinity();
  } else {
    narrowed = static_cast<float>(value);
  }
  return negative ? -narrowed : narrowed;
}

// ---- The six notations.

const NSRegularExpression& sixDigitHexPattern() {
  // The # is optional here and the last two digits are alpha: both "ff0000" and "#FF000080" match.
  // Being a local static, the pattern is compiled once, on the first call; the other patterns do
  // the same.
  static const NSRegularExpression pattern =
      caseInsensitiveRegularExpression(R"(^#?(?<rgb>[a-f0-9]{6})(?<alpha>[a-f0-9]{2})?$)");
  return pattern;
}

// The # is required for the short form, so a bare "fab" is left for the keyword lookup. A fourth
// digit, if present, is alpha.
const NSRegularExpression& threeDigitHexPattern() {
  static const NSRegularExpression pattern =
      caseInsensitiveRegularExpression(R"(^#(?<rgb>[a-f0-9]{3})(?<alpha>[a-f0-9]{1})?$)");
  return pattern;
}

// Takes whole numbers with an optional sign. The alpha part is optional whichever function name is
// used, so "rgb(1, 2, 3, 0.5)" and "rgba(1, 2, 3)" both match.
const NSRegularExpression& integerRGBPattern() {
  static const NSRegularExpression pattern = caseInsensitiveRegularExpression(
      R"(^rgba?\(\s*(?<red>[+-]?\d+)\s*,\s*(?<green>[+-]?\d+)\s*,\s*(?<blue>[+-]?\d+)\s*(?:,\s*(?<alpha>[+-]?[\d\.]+)\s*)?\)$)");
  return pattern;
}

// All three channels need a percent sign. Text that mixes plain numbers and percentages matches
// neither this pattern nor the integer one.
const NSRegularExpression& percentageRGBPattern() {
  static const NSRegularExpression pattern = caseInsensitiveRegularExpression(
      R"(^rgba?\(\s*(?<red>[+-]?\d+)\%\s*,\s*(?<green>[+-]?\d+)\%\s*,\s*(?<blue>[+-]?\d+)\%\s*(?:,\s*(?<alpha>[+-]?[\d\.]+)\s*)?\)$)");
  return pattern;
}

// The hue may have a fraction and a "deg" suffix, which is the form hslString writes. Saturation
// and lightness must carry a percent sign.
const NSRegularExpression& hslPattern() {
  static const NSRegularExpression pattern = caseInsensitiveRegularExpression(
      R"(^hsla?\(\s*(?<hue>[+-]?(?:\d*\.)?\d+)(?:deg)?\s*,\s*(?<saturation>[+-]?[\d\.]+)%\s*,\s*(?<lightness>[+-]?[\d\.]+)%\s*(?:,\s*(?<alpha>[+-]?[\d\.]+)\s*)?\)$)");
  return pattern;
}

// Unlike the other five patterns this one is not anchored: it picks the first run of word
// characters, so "red;" gives "red". It also sees everything the other notations refused; "rgb(1,
// 2)" gives "rgb", which is not in the name table.
const NSRegularExpression& keywordPattern() {
  static const NSRegularExpression pattern = caseInsensitiveRegularExpression(R"((?<keyword>\w+))");
  return pattern;
}

// The alpha of the two rgb notations and of hsl: 1 when absent (or unreadable).
double scannedAlpha(const RegexMatch& match) {
  const std::optional<std::string_view> text = match.group("alpha");
  if (!text) return 1.0;
  const std::optional<float> alpha = scanFloat(*text);
  return alpha ? static_cast<double>(*alpha) : 1.0;
}

// Alpha stays on the 0 to 255 scale that colorWithRGB expects, with 255 (opaque) when the two
// digits are absent. "#FF000080" gives rgb 0xFF0000 and alpha 128, about 0.502.
std::optional<NSColor> sixDigitHexColor(std::string_view text) {
  const std::optional<RegexMatch> match = sixDigitHexPattern().firstMatch(text);
  if (!match) return std::nullopt;
  const std::optional<std::uint64_t> rgb = scanHex(match->group("rgb").value_or(""));
  if (!rgb) return std::nullopt;
  std::uint64_t alpha = 255;
  if (const std::optional<std::string_view> alphaText = match->group("alpha")) {
    alpha = scanHex(*alphaText).value_or(255);
  }
  return colorWithRGB(*rgb, alpha);
}

std::optional<NSColor> threeDigitHexColor(std::string_view text) {
  const std::optional<RegexMatch> match = threeDigitHexPattern().firstMatch(text);
  if (!match) return std::nullopt;
  std::string doubled;
  // Each digit is written twice to reach the six-digit form: "f80" becomes "ff8800". Alpha is
  // expanded the same way below, so "8" becomes "88", which is 136.
  for (char c : match->group("rgb").value_or("")) doubled.append(2, c);
  const std::optional<std::uint64_t> rgb = scanHex(doubled);
  if (!rgb) return std::nullopt;
  std::uint64_t alpha = 255;
  if (const std::optional<std::string_view> alphaText = match->group("alpha")) {
    std::string alphaDoubled;
    for (char c : *alphaText) alphaDoubled.append(2, c);
    alpha = scanHex(alphaDoubled).value_or(255);
  }
  return colorWithRGB(*rgb, alpha);
}

// Channels are divided by 255 and passed on without clamping, so 300 reaches withRGB as about
// 1.18.
std::optional<NSColor> integerRGBColor(std::string_view text) {
  const std::optional<RegexMatch> match = integerRGBPattern().firstMatch(text);
  if (!match) return std::nullopt;
  const std::optional<std::int64_t> red = scanInteger(match->group("red").value_or(""));
  const std::optional<std::int64_t> green = scanInteger(match->group("green").value_or(""));
  const std::optional<std::int64_t> blue = scanInteger(match->group("blue").value_or(""));
  if (!red || !green || !blue) return std::nullopt;
  return NSColor::withRGB(static_cast<double>(*red) / 255, static_cast<double>(*green) / 255,
                          static_cast<double>(*blue) / 255, scannedAlpha(*match));
}

// The division by 100 is done in single precision and only the quotient is widened, so the result
// can differ in its last digits from the same division in double.
std::optional<NSColor> percentageRGBColor(std::string_view text) {
  const std::optional<RegexMatch> match = percentageRGBPattern().firstMatch(text);
  if (!match) return std::nullopt;
  const std::optional<float> red = scanFloat(match->group("red").value_or(""));
  const std::optional<float> green = scanFloat(match->group("green").value_or(""));
  const std::optional<float> blue = scanFloat(match->group("blue").value_or(""));
  if (!red || !green || !blue) return std::nullopt;
  return NSColor::withRGB(static_cast<double>(*red / 100.0f), static_cast<double>(*green / 100.0f),
                          static_cast<double>(*blue / 100.0f), scannedAlpha(*match));
}

std::optional<NSColor> hslColor(std::string_view text) {
  const std::optional<RegexMatch> match = hslPattern().firstMatch(text);
  if (!match) return std::nullopt;
  const std::optional<float> hue = scanFloat(match->group("hue").value_or(""));
  const std::optional<float> saturation = scanFloat(match->group("saturation").value_or(""));
  const std::optional<float> lightness = scanFloat(match->group("lightness").value_or(""));
  if (!hue || !saturation || !lightness) return std::nullopt;
  // Limits saturation and lightness to 0 through 100 before they reach colorWithHSL; the hue is
  // wrapped instead of limited.
  const auto percent = [](float value) { return value <= 0 ? 0.0f : std::min(value, 100.0f); };
  // std::fmod keeps the sign of its first argument, so a full turn is added first: -30 becomes
  // 330, and 390 becomes 750 and then 30.
  const float degrees = std::fmod(*hue + 360.0f, 360.0f);
  return colorWithHSL(static_cast<double>(degrees), static_cast<double>(percent(*saturation)),
                      static_cast<double>(percent(*lightness)), scannedAlpha(*match));
}

// Pure ASCII words take a short path without ICU; the rest is converted through UTF-16.
std::string lowercased(std::string_view word) {
  const bool ascii = std::all_of(word.begin(), word.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string lower(word);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }
  // Full Unicode lower-casing: the Kelvin sign, for one, lower-cases to "k".
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(word.data(), static_cast<std::int32_t>(word.size())));
  text.toLower(icu::Locale::getRoot());
  std::string lower;
  text.toUTF8String(lower);
  return lower;
}

// Only the first word is looked up. If it is not a known name the result is empty, even if a later
// word would be one.
std::optional<NSColor> keywordColor(std::string_view text) {
  const std::optional<RegexMatch> match = keywordPattern().firstMatch(text);
  if (!match) return std::nullopt;
  const std::optional<std::string_view> word = match->group("keyword");
  if (!word) return std::nullopt;
  const auto& names = namesToColorMap();
  const auto found = names.find(lowercased(*word));
  if (found == names.end()) return std::nullopt;
  return found->second;
}

// ---- Writing.

// The component narrowed to single precision, scaled in single precision and
// rounded half away from zero, as the integer that printf receives. Values
// outside the 64-bit range saturate and NaN reads as 0.
std::int64_t rounded(double component, float factor) {
  // With factor 255 a component of 0.5 gives 127.5, which rounds to 128.
  const float value = std::round(static_cast<float>(component) * factor);
  // NaN must be caught first: it fails both range comparisons below and would reach the integer
  // cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // The constant is 2^63, which a float holds exactly. INT64_MAX itself has no exact float, hence
  // the inclusive comparison.
  if (value >= 9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// What "%lX" prints for the rounded value (negative values wrap as in C).
unsigned long asHex(double component) {
  return static_cast<unsigned long>(rounded(component, 255.0f));
}
// What "%u" prints for the rounded value.
unsigned int asUnsigned(double component, float factor) {
  // Goes through 64 bits and keeps the low 32, so negative values wrap instead of hitting an
  // undefined float-to-unsigned conversion.
  return static_cast<unsigned int>(static_cast<std::uint64_t>(rounded(component, factor)));
}
// Rounds to float and widens back, because variadic functions such as snprintf receive
// floating-point arguments as double.
double singlePrecision(double value) { return static_cast<double>(static_cast<float>(value)); }

// The arguments must match the conversions exactly: unsigned long for %lX, unsigned int for %u and
// double for %.2g. Text longer than 159 characters is cut.
template <class... Args>
std::string format(const char* pattern, Args... args) {
  std::array<char, 160> buffer{};
  const int length = std::snprintf(buffer.data(), buffer.size(), pattern, args...);
  if (length < 0) return {};
  // snprintf returns the length the full text would have had, which can exceed the buffer; the
  // minimum keeps the copy inside it.
  return std::string(buffer.data(), std::min(static_cast<std::size_t>(length), buffer.size() - 1));
}

// Whole degrees for hue and whole percentages for the other two, ready for %u.
struct HSLParts {
  unsigned int hue;
  unsigned int saturation;
  unsigned int lightness;
};

// Scales the 0 to 1 fractions. A hue just below 1, such as 0.999, rounds to 360 and is not wrapped
// to 0; hslColor reads 360 back as 0.
HSLParts hslParts(const NSColor& color) {
  return {asUnsigned(color.hueComponent(), 360.0f),
          asUnsigned(hslSaturationComponent(color), 100.0f),
          asUnsigned(lightnessComponent(color), 100.0f)};
}

// Up to three fraction digits, no grouping, "." as separator, halves to even.
std::string componentNumber(double component) {
  // Built once and reused. With no minimum of fraction digits, 1 prints as "1" and one third as
  // "0.333"; the exact tie 0.0625 goes to the even digit, "0.062".
  static const icu::number::LocalizedNumberFormatter formatter =
      icu::number::NumberFormatter::withLocale(icu::Locale::getRoot())
          .precision(icu::number::Precision::minMaxFraction(0, 3))
          .grouping(UNUM_GROUPING_OFF)
          .roundingMode(UNUM_ROUND_HALFEVEN);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text =
      formatter.formatDouble(singlePrecision(component), status).toString(status);
  // A formatting failure yields a valid number, so the surrounding source code text stays well
  // formed.
  if (U_FAILURE(status) || text.isEmpty()) return "0";
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

// For opaque orange this builds "NSColor(red: 1, green: 0.5, blue: 0, alpha: 1)".
std::string sourceCodeColor(std::string_view typeName, const NSColor& color) {
  std::string text(typeName);
  text += "(red: " + componentNumber(color.redComponent());
  text += ", green: " + componentNumber(color.greenComponent());
  text += ", blue: " + componentNumber(color.blueComponent());
  text += ", alpha: " + componentNumber(color.alphaComponent());
  text += ')';
  return text;
}

// The color is packed as 0xRRGGBB, the layout colorWithHex unpacks.
struct NamedColor {
  const char* name;
  std::uint32_t rgb;
};

// Names must be lower case, because keywordColor lower-cases the word before looking it up. Keep
// the size equal to the number of rows: a larger size would leave entries with a null name, from
// which namesToColorMap would construct a std::string. Row order does not matter, and several
// names may share a value, as aqua and cyan do.
constexpr std::array<NamedColor, 148> kNamedColors{{
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
}};

}  // namespace

// ---- Constructors

std::optional<NSColor> colorFromString(std::string_view text) {
  // The keyword reader has to come last since its pattern accepts almost any text. A bare
  // six-letter word made of hex digits, such as "facade", is taken as hex before names are
  // considered.
  std::optional<NSColor> color = sixDigitHexColor(text);
  if (!color) color = threeDigitHexColor(text);
  if (!color) color = integerRGBColor(text);
  if (!color) color = percentageRGBColor(text);
  if (!color) color = hslColor(text);
  if (!color) color = keywordColor(text);
  if (!color) return std::nullopt;
  // Rebuilds the result from its RGB components, so colors that came from withHSB or from the name
  // table are returned in the same form as the others.
  return NSColor::withRGB(color->redComponent(), color->greenComponent(), color->blueComponent(),
                          color->alphaComponent());
}

// Only the low 24 bits count: 0x336699 gives 0.2, 0.4 and 0.6, and higher bits are masked off.
// Alpha is a fraction from 0 to 1, not a byte.
NSColor colorWithHex(std::int64_t hex, double alpha) {
  return NSColor::withRGB(static_cast<double>((hex >> 16) & 0xFF) / 255,
                          static_cast<double>((hex >> 8) & 0xFF) / 255,
                          static_cast<double>(hex & 0xFF) / 255, alpha);
}

// Channels use the 0 to 255 scale and alpha the 0 to 1 scale; values outside are passed on as they
// are.
NSColor colorWithRed(std::int64_t red, std::int64_t green, std::int64_t blue, double alpha) {
  return NSColor::withRGB(static_cast<double>(red) / 255, static_cast<double>(green) / 255,
                          static_cast<double>(blue) / 255, alpha);
}

// Differs from colorWithHex in taking alpha on the 0 to 255 scale. The channels are masked to a
// byte but alpha is not.
NSColor colorWithRGB(std::uint64_t rgb, std::uint64_t alpha) {
  return NSColor::withRGB(static_cast<double>((rgb >> 16) & 0xFF) / 255,
                          static_cast<double>((rgb >> 8) & 0xFF) / 255,
                          static_cast<double>(rgb & 0xFF) / 255, static_cast<double>(alpha) / 255);
}

// Takes hue in degrees and the other two in percent. HSB brightness is the largest channel and t
// is half the spread between the largest and smallest: saturation 50 and lightness 75 give l 0.75,
// t 0.125, brightness 0.875 and HSB saturation 0.25 / 0.875, about 0.286.
NSColor colorWithHSL(double hue, double saturation, double lightness, double alpha) {
  const double l = lightness / 100;
  const double t = (saturation / 100) * (l < 0.5 ? l : 1 - l);
  const double brightness = l + t;
  // Lightness 0 makes this 0 / 0; black has no saturation.
  const double hsbSaturation = brightness == 0 ? 0.0 : 2 * t / brightness;
  return NSColor::withHSB(hue / 360, hsbSaturation, brightness, alpha);
}

// ---- Properties

bool isBlack(const NSColor& color) {
  return color.redComponent() == 0 && color.greenComponent() == 0 && color.blueComponent() == 0 &&
         color.alphaComponent() == 1;
}

double hslSaturationComponent(const NSColor& color) {
  const double maximum =
      std::max({color.redComponent(), color.greenComponent(), color.blueComponent()});
  const double minimum =
      std::min({color.redComponent(), color.greenComponent(), color.blueComponent()});
  const double lightness = (maximum + minimum) * 0.5;
  // The divisor is the widest spread possible at this lightness. Channels from 0.5 to 1 have
  // lightness 0.75 and give 0.5 / 0.5 = 1; channels from 0.25 to 0.5 give 0.25 / 0.75, about 0.33.
  const double s = lightness > 0.5 ? (maximum - minimum) / (2.0 - maximum - minimum)
                                   : (maximum - minimum) / (maximum + minimum);
  // Pure black and pure white both produce 0 / 0, so they are reported as unsaturated.
  if (std::isnan(s)) return 0;
  // Near white or black the divisor is tiny and rounding noise would look like strong color:
  // channels 1, 1 and 0.999999 would give a saturation of about 1. Such nearly gray colors are
  // reported as 0.
  if (color.saturationComponent() <= 0.00001 && color.brightnessComponent() <= 9.9999) return 0;
  return s;
}

// Returns a fraction from 0 to 1 for components in that range, whereas colorWithHSL takes
// lightness in percent.
double lightnessComponent(const NSColor& color) {
  const double maximum =
      std::max({color.redComponent(), color.greenComponent(), color.blueComponent()});
  const double minimum =
      std::min({color.redComponent(), color.greenComponent(), color.blueComponent()});
  return (maximum + minimum) * 0.5;
}

// Alpha is dropped. Two digits is a minimum width, not a limit: a component of 1.5 rounds to 383
// and prints as "17F".
std::string hexString(const NSColor& color) {
  return format("#%02lX%02lX%02lX", asHex(color.redComponent()), asHex(color.greenComponent()),
                asHex(color.blueComponent()));
}

// Alpha goes last, where sixDigitHexPattern expects it, so half transparent red gives "#FF000080".
std::string hexAlphaString(const NSColor& color) {
  return format("#%02lX%02lX%02lX%02lX", asHex(color.redComponent()), asHex(color.greenComponent()),
                asHex(color.blueComponent()), asHex(color.alphaComponent()));
}

// Alpha is printed with at most two significant digits and no trailing zeros: 1 gives "1" and one
// third gives "0.33".
std::string rgbaString(const NSColor& color) {
  return format("rgba(%u, %u, %u, %.2g)", asUnsigned(color.redComponent(), 255.0f),
                asUnsigned(color.greenComponent(), 255.0f),
                asUnsigned(color.blueComponent(), 255.0f), singlePrecision(color.alphaComponent()));
}

// Each %% in the pattern prints one percent sign. Opaque orange (1, 0.5, 0) gives "rgba(100%, 50%,
// 0%, 1)".
std::string rgbaPercentageString(const NSColor& color) {
  return format("rgba(%u%%, %u%%, %u%%, %.2g)", asUnsigned(color.redComponent(), 100.0f),
                asUnsigned(color.greenComponent(), 100.0f),
                asUnsigned(color.blueComponent(), 100.0f), singlePrecision(color.alphaComponent()));
}

// Leaves alpha out; hslaString adds it. Orange (1, 0.5, 0) gives "hsl(30deg, 100%, 50%)".
std::string hslString(const NSColor& color) {
  const HSLParts parts = hslParts(color);
  return format("hsl(%udeg, %u%%, %u%%)", parts.hue, parts.saturation, parts.lightness);
}

std::string hslaString(const NSColor& color) {
  const HSLParts parts = hslParts(color);
  return format("hsl(%udeg, %u%%, %u%%, %.2g)", parts.hue, parts.saturation, parts.lightness,
                singlePrecision(color.alphaComponent()));
}

std::string nsColorString(const NSColor& color) { return sourceCodeColor("NSColor", color); }

std::string uiColorString(const NSColor& color) { return sourceCodeColor("UIColor", color); }

// Scales the existing alpha instead of replacing it: 0.5 with factor 0.5 gives 0.25. The product
// is not limited here.
NSColor multiplyingAlpha(const NSColor& color, double factor) {
  return color.withAlphaComponent(color.alphaComponent() * factor);
}

const std::map<std::string, NSColor, std::less<>>& namesToColorMap() {
  // The lambda fills the map once, on the first call, and C++ makes that initialization
  // thread-safe. Callers get a reference that stays valid until static destruction. The
  // std::less<> comparator allows lookups by string_view without building a std::string.
  static const std::map<std::string, NSColor, std::less<>> names = [] {
    std::map<std::string, NSColor, std::less<>> map;
    for (const NamedColor& named : kNamedColors) {
      map.emplace(named.name, colorWithHex(named.rgb, 1.0));
    }
    // Added separately because the loop gives each table row an alpha of 1.
    map.emplace("transparent", NSColor::clear());
    return map;
  }();
  return names;
}

}  // namespace nimbrel

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Color/NSColor.h"

// Color texts as web style sheets write them, read and written back, plus two
// source-code notations. Every function here is safe from any thread; the
// compiled patterns and the keyword table are built once, on first use.
// Components are never clamped, neither when reading nor when writing.

namespace nimbrel {

// ---- Constructors

// Reads "#rrggbb[aa]" (the "#" optional), "#rgb[a]", "rgb()/rgba()" with
// integers or percentages, "hsl()/hsla()" and color keywords, in that order
// of preference, case-insensitively. Nothing when no notation matches.
std::optional<NSColor> colorFromString(std::string_view text);

// Red, green and blue from bits 16-23, 8-15 and 0-7 of `hex`, each / 255;
// `alpha` unchanged.
NSColor colorWithHex(std::int64_t hex, double alpha);

// Integer components, each / 255; `alpha` unchanged.
NSColor colorWithRed(std::int64_t red, std::int64_t green, std::int64_t blue, double alpha);

// Components from `rgb` as for `colorWithHex`; alpha is `alpha` / 255, unmasked.
NSColor colorWithRGB(std::uint64_t rgb, std::uint64_t alpha);

// Hue in degrees, saturation and lightness in percent, converted to HSB.
// Lightness 0 gives black (HSB saturation 0) with the given alpha.
NSColor colorWithHSL(double hue, double saturation, double lightness, double alpha);

// ---- Properties

// Exactly opaque black: red, green and blue 0 and alpha exactly 1.
bool isBlack(const NSColor& color);

// HSL saturation in 0...1 (0 for grays and wherever the formula has no value).
double hslSaturationComponent(const NSColor& color);
// HSL lightness: (max + min) / 2 of the RGB components.
double lightnessComponent(const NSColor& color);

// "#RRGGBB": each component rounded from x255, upper-case hex. A component
// above 1 prints with more digits (1.2 gives "132").
std::string hexString(const NSColor& color);
// "#RRGGBBAA".
std::string hexAlphaString(const NSColor& color);
// "rgba(255, 0, 0, 0.5)": alpha with two significant digits.
std::string rgbaString(const NSColor& color);
// "rgba(100%, 0%, 0%, 0.5)".
std::string rgbaPercentageString(const NSColor& color);
// "hsl(120deg, 100%, 50%)".
std::string hslString(const NSColor& color);
// "hsl(120deg, 100%, 50%, 0.5)": the function name has no "a".
std::string hslaString(const NSColor& color);
// "NSColor(red: 1, green: 0.5, blue: 0, alpha: 1)", up to three fraction digits.
std::string nsColorString(const NSColor& color);
// "UIColor(red: 1, green: 0.5, blue: 0, alpha: 1)".
std::string uiColorString(const NSColor& color);

// A copy whose alpha is the color's alpha times `factor`, unclamped.
NSColor multiplyingAlpha(const NSColor& color, double factor);

// The 149 color keywords: the 148 named colors of CSS Color 4 (both "gray"
// and "grey" spellings) with their 8-bit sRGB values / 255, and
// "transparent", the clear color. Keys are lower case. Lives for the process.
const std::map<std::string, NSColor, std::less<>>& namesToColorMap();

}  // namespace nimbrel

/*
 * Runs color texts, integers and HSL values through the free functions around NSColor and compares
 * the results with tables of expected components or strings. Numeric results go through
 * expectColor with a small tolerance, while printed forms must match to the character. Many cases
 * lie outside 0 to 1 on purpose, because most constructors and printers here keep such components
 * instead of clamping them. The last tests walk the keyword table back through the parser and
 * parse from several threads at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "Colors/NSColor+Additions.h"

namespace nimbrel {
namespace {

struct RGBA {
  double red, green, blue, alpha;
};

// Takes an optional so that parser results and plain colors both fit. The ASSERT leaves this
// helper before an empty optional is dereferenced, but the calling test goes on. The tolerance is
// far below one 8-bit step (1/255 is about 0.0039), so a channel that is off by one still fails.
void expectColor(const std::optional<NSColor>& color, RGBA expected) {
  ASSERT_TRUE(color.has_value());
  EXPECT_NEAR(color->redComponent(), expected.red, 1e-6);
  EXPECT_NEAR(color->greenComponent(), expected.green, 1e-6);
  EXPECT_NEAR(color->blueComponent(), expected.blue, 1e-6);
  EXPECT_NEAR(color->alphaComponent(), expected.alpha, 1e-6);
}

constexpr RGBA kWhite{1, 1, 1, 1};
constexpr RGBA kRed{1, 0, 0, 1};
constexpr RGBA kGreen{0, 1, 0, 1};

TEST(NSColorFromStringTest, ReadsEachNotation) {
  struct Case {
    const char* text;
    RGBA expected;
  };
  // Short hex doubles each digit, so the "a" in "#F0a" becomes 0xaa, or 170/255. Hues wrap at 360:
  // -30 becomes 330, which is red with half blue, and 480 becomes 120, green. "tan(1, 2)" is no
  // function notation, so its first word is looked up as a keyword.
  const Case cases[] = {
      // six hex digits, "#" optional, optional alpha pair, any case
      {"ffffff", kWhite},
      {"#ffffff", kWhite},
      {"#FfFfFf", kWhite},
      {"#ffffff80", {1, 1, 1, 0x80 / 255.0}},
      {"#1A2b3C", {0x1a / 255.0, 0x2b / 255.0, 0x3c / 255.0, 1}},
      // three hex digits need "#"; the optional fourth is alpha
      {"#fff", kWhite},
      {"#fff8", {1, 1, 1, 0x88 / 255.0}},
      {"#F0a", {1, 0, 0xaa / 255.0, 1}},
      // integer rgb: unclamped, optional alpha, white space and case free
      {"rgb(255, 0, 0)", kRed},
      {"rgb(300, -10, 0)", {300 / 255.0, -10 / 255.0, 0, 1}},
      {"rgba(0, 0, 255, 0.5)", {0, 0, 1, 0.5}},
      {"RGBA( +51 ,102,  153 , .25 )", {0.2, 0.4, 0.6, 0.25}},
      {"rgb(0, 0, 0, 2)", {0, 0, 0, 2}},
      {"rgb(1, 2, 3, 1.5.7)", {1 / 255.0, 2 / 255.0, 3 / 255.0, 1.5}},  // scanner stops at "."
      // percentages
      {"rgb(100%, 0%, 0%)", kRed},
      {"rgba(50%, 25%, 200%, 0.75)", {0.5, 0.25, 2, 0.75}},
      // hsl: "deg" optional, saturation and lightness clamped, hue wrapped
      {"hsl(120, 100%, 50%)", kGreen},
      {"hsl(120deg, 100%, 50%)", kGreen},
      {"HSLA(120DEG, 100%, 50%, 0.5)", {0, 1, 0, 0.5}},
      {"hsl(120, 150%, 50%)", kGreen},
      {"hsl(-30, 100%, 50%)", {1, 0, 0.5, 1}},
      {"hsl(480, 100%, 50%)", kGreen},
      {"hsl(.5, 0%, 50%)", {0.5, 0.5, 0.5, 1}},
      {"hsl(0, 100%, -20%)", {0, 0, 0, 1}},
      {"hsl(0, 0%, 100%)", kWhite},
      // keywords: the first word, lower-cased
      {"red", kRed},
      {"  red  ", kRed},
      {"red!", kRed},
      {"RED", kRed},
      {"transparent", {0, 0, 0, 0}},
      {"rebeccapurple", {0x66 / 255.0, 0x33 / 255.0, 0x99 / 255.0, 1}},
      {"\u212Ahaki",
       {0xf0 / 255.0, 0xe6 / 255.0, 0x8c / 255.0, 1}},  // Kelvin sign lower-cases to k
      {"tan(1, 2)", {0xd2 / 255.0, 0xb4 / 255.0, 0x8c / 255.0, 1}},
  };
  // The trace names the input, since a failure inside expectColor would otherwise point only at
  // the helper.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    expectColor(colorFromString(c.text), c.expected);
  }
}

TEST(NSColorFromStringTest, TextsThatAreNoColor) {
  // Five and seven hex digits fit no notation, and a percent sign on just one rgb component is
  // refused. The Arabic-Indic digit shows that digits outside ASCII do not count as numbers. "dark
  // red" fails although "red" is a keyword, because "dark" is not.
  for (const char* text : {
           "",
           "#",
           "fff",  // three digits need "#"; "fff" is no keyword
           "#fffff",
           "#fffffff",
           "#ggg",
           "#ffffff8",
           "hsl(120, 100, 50)",  // hsl needs "%"
           "rgb(1, 2)",
           "rgb(1%, 2, 3)",
           "rgb(١, 2, 3)",
           "dark red",  // the first word decides
           "blurple",
           "!!!",
           "   ",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(colorFromString(text).has_value());
  }
}

TEST(NSColorFromStringTest, HugeNumbersSaturateOrOverflowWithoutFailing) {
  // The integer stops at the largest signed 64-bit value before the division by 255. Doubles of
  // that size lie several units apart, so the tolerance of expectColor asks for the exact quotient
  // here.
  expectColor(colorFromString("rgb(99999999999999999999999, 0, 0)"),
              {9223372036854775807.0 / 255, 0, 0, 1});
  // 10^60 fits a double but exceeds the single-precision maximum of about 3.4e38, so the infinity
  // expected below depends on percentages being read in single precision.
  const std::optional<NSColor> percent =
      colorFromString("rgb(1" + std::string(60, '0') + "%, 0%, 0%)");
  ASSERT_TRUE(percent.has_value());
  EXPECT_TRUE(std::isinf(percent->redComponent()));
  // An infinite hue has no remainder; the color exists and prints.
  const std::optional<NSColor> hsl =
      colorFromString("hsl(1" + std::string(60, '0') + ", 50%, 50%)");
  ASSERT_TRUE(hsl.has_value());
  // At 50% saturation and lightness a finite hue gives channels between 0.25 and 0.75, so black
  // can only come from the infinite hue.
  EXPECT_EQ(hexString(*hsl), "#000000");
}

TEST(NSColorConstructorsTest, ComponentsFromIntegers) {
  expectColor(colorWithHex(0x123456, 0.5), {0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0, 0.5});
  // Bits above the low 24 are dropped, not read as alpha: the 0x7F has no effect and alpha stays
  // the argument 2.
  expectColor(colorWithHex(0x7F123456, 2), {0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0, 2});
  expectColor(colorWithRed(255, 128, 0, 0.25), {1, 128 / 255.0, 0, 0.25});
  expectColor(colorWithRed(510, -255, 0, 1), {2, -1, 0, 1});
  // Alpha is on the 0 to 255 scale here, unlike in the two constructors above.
  expectColor(colorWithRGB(0xFF8000, 128), {1, 128 / 255.0, 0, 128 / 255.0});
  // rgb is masked per component, alpha is not
  expectColor(colorWithRGB(0x1FF8000, 510), {1, 128 / 255.0, 0, 2});
}

// Hue is in degrees, saturation and lightness in percent. For (240, 100, 25) the brightness is
// 0.25 + 1 x 0.25 = 0.5 and the HSB saturation 2 x (1 - 0.25 / 0.5) = 1, which is half-bright
// blue.
TEST(NSColorConstructorsTest, HSLToHSB) {
  expectColor(colorWithHSL(0, 100, 50, 1), kRed);
  expectColor(colorWithHSL(240, 100, 25, 0.5), {0, 0, 0.5, 0.5});
  expectColor(colorWithHSL(0, 100, 75, 1), {1, 0.5, 0.5, 1});
  expectColor(colorWithHSL(200, 0, 40, 1), {0.4, 0.4, 0.4, 1});
  // Lightness 0 would divide 0 by 0: black, alpha kept.
  const NSColor black = colorWithHSL(120, 100, 0, 0.3);
  expectColor(black, {0, 0, 0, 0.3});
  // Black has zero RGB whatever its saturation, so the saturation is checked apart; a NaN would
  // fail this comparison.
  EXPECT_EQ(black.saturationComponent(), 0);
}

// Black means three components of exactly zero and full opacity. A blue of 1e-9 already fails,
// even though it would print as #000000.
TEST(NSColorPropertiesTest, IsBlack) {
  EXPECT_TRUE(isBlack(NSColor::withRGB(0, 0, 0, 1)));
  EXPECT_TRUE(isBlack(*colorFromString("black")));
  EXPECT_FALSE(isBlack(NSColor::withRGB(0, 0, 0, 0.5)));
  EXPECT_FALSE(isBlack(NSColor::withRGB(0, 0, 1e-9, 1)));
  EXPECT_FALSE(isBlack(NSColor::clear()));
}

TEST(NSColorPropertiesTest, HSLComponents) {
  struct Case {
    RGBA color;
    double saturation, lightness;
  };
  // For (0.2, 0.4, 0.6) lightness is (0.6 + 0.2) / 2 = 0.4 and saturation 0.4 / 0.8 = 0.5. Above
  // one half the divisor is 2 - max - min: (0.8, 0.6, 0.4) gives 0.4 / (2 - 1.2) = 0.5.
  const Case cases[] = {
      {{0.2, 0.4, 0.6, 1}, 0.5, 0.4},                                // lightness below one half
      {{0.8, 0.6, 0.4, 1}, 0.5, 0.6},                                // lightness above one half
      {{1, 0, 0, 1}, 1, 0.5},         {{1, 1, 1, 1}, 0, 1},          // 0 / 0 reads as 0
      {{0, 0, 0, 1}, 0, 0},           {{0.5, 0.5, 0.5, 1}, 0, 0.5},  // gray: no HSB saturation
  };
  for (const auto& c : cases) {
    const NSColor color = NSColor::withRGB(c.color.red, c.color.green, c.color.blue, 1);
    SCOPED_TRACE(hexString(color));
    EXPECT_NEAR(hslSaturationComponent(color), c.saturation, 1e-12);
    EXPECT_NEAR(lightnessComponent(color), c.lightness, 1e-12);
  }
}

TEST(NSColorTextFormsTest, EveryFormOfSomeColors) {
  struct Case {
    RGBA color;
    const char* hex;
    const char* hexAlpha;
    const char* rgba;
    const char* rgbaPercentage;
    const char* hsl;
    const char* hsla;
  };
  // Decimal alpha keeps two significant digits, not two places: 0.333 prints as 0.33, yet 0.0001
  // survives. In hex 0.333 x 255 rounds to 85, or 55. The red of 1.2 has lightness 0.6 and
  // saturation 1.2 / (2 - 1.2) = 1.5, hence 150%.
  const Case cases[] = {
      {kWhite, "#FFFFFF", "#FFFFFFFF", "rgba(255, 255, 255, 1)", "rgba(100%, 100%, 100%, 1)",
       "hsl(0deg, 0%, 100%)", "hsl(0deg, 0%, 100%, 1)"},
      {{1, 0, 0, 0.333},
       "#FF0000",
       "#FF000055",
       "rgba(255, 0, 0, 0.33)",
       "rgba(100%, 0%, 0%, 0.33)",
       "hsl(0deg, 100%, 50%)",
       "hsl(0deg, 100%, 50%, 0.33)"},
      {{0, 0.5, 0.25, 0.5},
       "#008040",
       "#00804080",
       "rgba(0, 128, 64, 0.5)",
       "rgba(0%, 50%, 25%, 0.5)",
       "hsl(150deg, 100%, 25%)",
       "hsl(150deg, 100%, 25%, 0.5)"},
      // 1.2 x 255 rounds to 306: more than two hex digits
      {{1.2, 0, 0, 1},
       "#1320000",
       "#1320000FF",
       "rgba(306, 0, 0, 1)",
       "rgba(120%, 0%, 0%, 1)",
       "hsl(0deg, 150%, 60%)",
       "hsl(0deg, 150%, 60%, 1)"},
      {{0.002, 0.998, 0.5, 0.0001},
       "#01FE80",
       "#01FE8000",
       "rgba(1, 254, 128, 0.0001)",
       "rgba(0%, 100%, 50%, 0.0001)",
       "hsl(150deg, 100%, 50%)",
       "hsl(150deg, 100%, 50%, 0.0001)"},
  };
  for (const auto& c : cases) {
    const NSColor color = NSColor::withRGB(c.color.red, c.color.green, c.color.blue, c.color.alpha);
    SCOPED_TRACE(c.hexAlpha);
    EXPECT_EQ(hexString(color), c.hex);
    EXPECT_EQ(hexAlphaString(color), c.hexAlpha);
    EXPECT_EQ(rgbaString(color), c.rgba);
    EXPECT_EQ(rgbaPercentageString(color), c.rgbaPercentage);
    EXPECT_EQ(hslString(color), c.hsl);
    EXPECT_EQ(hslaString(color), c.hsla);
  }
}

TEST(NSColorTextFormsTest, RoundsHalvesAwayFromZeroInSinglePrecision) {
  // 0.5 / 255 x 255 is 0.5 in single precision: rounds up.
  EXPECT_EQ(hexString(NSColor::withRGB(0.5 / 255, 1.5 / 255, 2.5 / 255, 1)), "#010203");
  // 12.5 rounds to 13, where rounding to even would give 12; 0.5 rounds to 1 and 99.4 to 99.
  EXPECT_EQ(rgbaPercentageString(NSColor::withRGB(0.125, 0.005, 0.994, 1)),
            "rgba(13%, 1%, 99%, 1)");
}

TEST(NSColorTextFormsTest, NonFiniteComponentsPrintWithoutFailing) {
  const NSColor color = NSColor::withRGB(std::nan(""), INFINITY, -INFINITY, std::nan(""));
  // Only the NaN red channel has a fixed text, "00". The other forms merely have to return
  // something.
  EXPECT_EQ(hexString(color).substr(0, 3), "#00");
  EXPECT_FALSE(rgbaString(color).empty());
  EXPECT_FALSE(hslaString(color).empty());
  EXPECT_FALSE(nsColorString(color).empty());
}

TEST(NSColorTextFormsTest, SourceCodeForms) {
  struct Case {
    RGBA color;
    const char* ns;
  };
  // Components round to three decimals and lose trailing zeros, so 0.9999 prints as 1 and 1/3 as
  // 0.333.
  const Case cases[] = {
      {{1, 0.5, 0.25, 1}, "NSColor(red: 1, green: 0.5, blue: 0.25, alpha: 1)"},
      {{0.2, 1.0 / 3, 0.0005, 0}, "NSColor(red: 0.2, green: 0.333, blue: 0.001, alpha: 0)"},
      {{12345.678, -0.25, 0.9999, 1}, "NSColor(red: 12345.678, green: -0.25, blue: 1, alpha: 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    const NSColor color = NSColor::withRGB(c.color.red, c.color.green, c.color.blue, c.color.alpha);
    EXPECT_EQ(nsColorString(color), c.ns);
    // Dropping the seven characters of "NSColor" leaves the argument list, so the two forms may
    // differ in the class name alone.
    EXPECT_EQ(uiColorString(color), "UIColor" + std::string(c.ns).substr(7));
  }
}

TEST(NSColorTest, MultiplyingAlphaIsUnclamped) {
  const NSColor color = multiplyingAlpha(NSColor::withRGB(0.1, 0.2, 0.3, 0.5), 3);
  expectColor(color, {0.1, 0.2, 0.3, 1.5});
}

TEST(NSColorTest, KeywordTable) {
  const auto& names = namesToColorMap();
  // The count includes "transparent" and both spellings of the grays, so adding or losing a
  // keyword fails here.
  EXPECT_EQ(names.size(), 149u);
  EXPECT_EQ(names.at("gray"), names.at("grey"));
  EXPECT_EQ(names.at("darkslategray"), names.at("darkslategrey"));
  EXPECT_EQ(names.at("transparent"), NSColor::clear());
  EXPECT_EQ(hexString(names.at("aliceblue")), "#F0F8FF");
  EXPECT_EQ(hexString(names.at("green")), "#008000");
  EXPECT_EQ(hexString(names.at("yellowgreen")), "#9ACD32");
  for (const auto& [name, color] : names) {
    SCOPED_TRACE(name);
    // The parser lower-cases a word before looking it up, so a table key with a capital letter
    // could not be found and would fail here.
    EXPECT_EQ(colorFromString(name), color);
    EXPECT_EQ(color.alphaComponent(), name == "transparent" ? 0 : 1);
  }
}

TEST(NSColorTest, ParsesFromManyThreadsOnFirstUse) {
  std::vector<std::thread> threads;
  std::vector<int> found(4, 0);
  // Each thread writes only its own element of a vector that is never resized, so no lock is
  // needed. The index is captured by value because the loop changes it while threads run.
  for (std::size_t t = 0; t < found.size(); ++t) {
    threads.emplace_back([&found, t] {
      for (const char* text : {"#abc", "rgb(1,2,3)", "hsl(1,2%,3%)", "navy", "#a1b2c3"}) {
        if (colorFromString(text)) ++found[t];
      }
    });
  }
  // Joining first makes the counts complete and safe to read.
  for (auto& thread : threads) thread.join();
  for (int count : found) EXPECT_EQ(count, 5);
}

}  // namespace
}  // namespace nimbrel

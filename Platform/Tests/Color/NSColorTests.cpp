/*
 * Checks NSColor's conversion between RGB and HSB against one table of known colors, walked once
 * in each direction, then the edges: hues and components outside 0 to 1, and a NaN hue. Converted
 * components are compared within 1e-12, while alpha and components that need no conversion must
 * come back exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Color/NSColor.h"

namespace nimbrel {
namespace {

// Hue is a fraction of a full turn, so the six pure hues lie at multiples of 1/6.
struct HSBCase {
  const char* name;
  double red, green, blue;
  double hue, saturation, brightness;
};

// Colors whose HSB view is known exactly, read both ways.
const HSBCase kHSBCases[] = {
    {"red", 1, 0, 0, 0, 1, 1},
    {"yellow", 1, 1, 0, 1.0 / 6, 1, 1},
    {"green", 0, 1, 0, 2.0 / 6, 1, 1},
    {"cyan", 0, 1, 1, 3.0 / 6, 1, 1},
    {"blue", 0, 0, 1, 4.0 / 6, 1, 1},
    {"magenta", 1, 0, 1, 5.0 / 6, 1, 1},
    {"dark orange", 0.5, 0.25, 0, 1.0 / 12, 1, 0.5},
    {"pale rose", 1, 0.5, 0.75, 11.0 / 12, 0.5, 1},
    {"gray", 0.5, 0.5, 0.5, 0, 0, 0.5},
    {"black", 0, 0, 0, 0, 0, 0},
};

// For dark orange the maximum is 0.5 and the minimum 0, so the hue is (0.25 - 0) / 0.5 / 6 = 1/12.
// Gray and black have no hue, and the table pins it to 0; black's saturation is pinned to 0 as
// well, where dividing by the maximum would give 0/0.
TEST(NSColorTest, HSBViewOfRGBColors) {
  for (const auto& c : kHSBCases) {
    SCOPED_TRACE(c.name);
    const NSColor color = NSColor::withRGB(c.red, c.green, c.blue, 0.25);
    EXPECT_NEAR(color.hueComponent(), c.hue, 1e-12);
    EXPECT_NEAR(color.saturationComponent(), c.saturation, 1e-12);
    EXPECT_NEAR(color.brightnessComponent(), c.brightness, 1e-12);
    EXPECT_EQ(color.alphaComponent(), 0.25);
  }
}

TEST(NSColorTest, RGBOfHSBColors) {
  for (const auto& c : kHSBCases) {
    SCOPED_TRACE(c.name);
    const NSColor color = NSColor::withHSB(c.hue, c.saturation, c.brightness, 0.75);
    EXPECT_NEAR(color.redComponent(), c.red, 1e-12);
    EXPECT_NEAR(color.greenComponent(), c.green, 1e-12);
    EXPECT_NEAR(color.blueComponent(), c.blue, 1e-12);
    EXPECT_EQ(color.alphaComponent(), 0.75);
  }
}

TEST(NSColorTest, HueWrapsAround) {
  // The tiny negative hue is the hard one: -1e-300 + 1 rounds to exactly 1.0, so even a wrapped
  // hue can equal 1 and must still mean red.
  for (double hue : {1.0, 2.0, -1.0, -1e-300}) {
    SCOPED_TRACE(hue);
    const NSColor color = NSColor::withHSB(hue, 1, 1, 1);
    EXPECT_NEAR(color.redComponent(), 1, 1e-12);
    EXPECT_NEAR(color.greenComponent(), 0, 1e-12);
    EXPECT_NEAR(color.blueComponent(), 0, 1e-12);
  }
  // 1.25 wraps to 0.25, between yellow (1/6) and green (2/6), where green is at its full 1.
  EXPECT_NEAR(NSColor::withHSB(1.25, 1, 1, 1).greenComponent(), 1, 1e-12);
}

TEST(NSColorTest, ComponentsPassUnclamped) {
  const NSColor color = NSColor::withRGB(1.5, -0.25, 300, 2);
  EXPECT_EQ(color.redComponent(), 1.5);
  EXPECT_EQ(color.greenComponent(), -0.25);
  EXPECT_EQ(color.blueComponent(), 300);
  EXPECT_EQ(color.alphaComponent(), 2);
  EXPECT_EQ(color.withAlphaComponent(-1).alphaComponent(), -1);
  EXPECT_EQ(NSColor::clear(), NSColor::withRGB(0, 0, 0, 0));
}

TEST(NSColorTest, NonFiniteHueGivesNonFiniteComponents) {
  const NSColor color = NSColor::withHSB(std::nan(""), 1, 1, 0.5);
  EXPECT_TRUE(std::isnan(color.redComponent()));
  EXPECT_EQ(color.alphaComponent(), 0.5);
}

}  // namespace
}  // namespace nimbrel

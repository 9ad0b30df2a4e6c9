/*
 * Converts between RGB components, which are what a color stores, and the hue, saturation and
 * brightness view, which is computed on each call.
 */
#include "Color/NSColor.h"

#include <algorithm>
#include <cmath>

namespace nimbrel {

NSColor NSColor::withRGB(double red, double green, double blue, double alpha) {
  return NSColor(red, green, blue, alpha);
}

NSColor NSColor::withHSB(double hue, double saturation, double brightness, double alpha) {
  // Hue 1 is hue 0 again; any hue outside 0...1 wraps the same way.
  double wrapped = hue - std::floor(hue);
  if (!std::isfinite(wrapped)) wrapped = 0;
  // The hue circle has six sectors; p, q and t are the lower and the falling and rising components
  // within one. Hue 0.5 with saturation and brightness 1 gives sector 3, fraction 0, p 0 and q 1,
  // so the result is (0, 1, 1).
  const double sector = wrapped * 6;
  const double whole = std::floor(sector);
  const double fraction = sector - whole;
  const double v = brightness;
  const double p = brightness * (1 - saturation);
  const double q = brightness * (1 - saturation * fraction);
  const double t = brightness * (1 - saturation * (1 - fraction));
  const double nan = std::nan("");
  const double h = std::isfinite(hue) ? whole : -1;  // a non-finite hue has no sector
  // A tiny negative hue such as -1e-20 wraps to exactly 1 by rounding, giving sector 6, which is
  // treated as sector 0.
  if (h == 0 || h == 6) return NSColor(v, t, p, alpha);
  if (h == 1) return NSColor(q, v, p, alpha);
  if (h == 2) return NSColor(p, v, t, alpha);
  if (h == 3) return NSColor(p, q, v, alpha);
  if (h == 4) return NSColor(t, p, v, alpha);
  if (h == 5) return NSColor(v, p, q, alpha);
  return NSColor(nan, nan, nan, alpha);
}

double NSColor::hueComponent() const {
  const double maximum = std::max({red_, green_, blue_});
  const double minimum = std::min({red_, green_, blue_});
  const double delta = maximum - minimum;
  // Grays have no hue; written this way, the test also catches a NaN delta.
  if (!(delta > 0)) return 0;
  double hue = 0;
  if (maximum == red_) {
    hue = (green_ - blue_) / delta;
  } else if (maximum == green_) {
    hue = 2 + (blue_ - red_) / delta;
  } else {
    hue = 4 + (red_ - green_) / delta;
  }
  hue /= 6;
  // Hues between magenta and red come out negative: (1, 0, 0.5) gives -0.5 / 6, which becomes
  // about 0.917.
  if (hue < 0) hue += 1;
  return hue;
}

double NSColor::saturationComponent() const {
  const double maximum = std::max({red_, green_, blue_});
  const double minimum = std::min({red_, green_, blue_});
  // Avoids dividing by zero for black.
  if (maximum == 0) return 0;
  return (maximum - minimum) / maximum;
}

double NSColor::brightnessComponent() const { return std::max({red_, green_, blue_}); }

}  // namespace nimbrel

// Any text is a color or none, and every color prints in every form. A color
// whose components all lie in 0...1 reads back from its "#RRGGBBAA" form to
// within rounding. The first 32 bytes, taken as four doubles (NaN, infinities
// and huge values included), must print without failing too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Colors/NSColor+Additions.h"

using namespace nimbrel;

namespace {

void printEveryForm(const NSColor& color) {
  (void)hexString(color);
  (void)hexAlphaString(color);
  (void)rgbaString(color);
  (void)rgbaPercentageString(color);
  (void)hslString(color);
  (void)hslaString(color);
  (void)nsColorString(color);
  (void)uiColorString(color);
  (void)isBlack(color);
  (void)multiplyingAlpha(color, 0.5);
}

bool inUnitRange(double value) { return value >= 0 && value <= 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<NSColor> color = colorFromString(text)) {
    printEveryForm(*color);
    const double components[] = {color->redComponent(), color->greenComponent(),
                                 color->blueComponent(), color->alphaComponent()};
    bool unit = true;
    for (double component : components) unit = unit && inUnitRange(component);
    if (unit) {
      const std::optional<NSColor> again = colorFromString(hexAlphaString(*color));
      if (!again) std::abort();
      const double readBack[] = {again->redComponent(), again->greenComponent(),
                                 again->blueComponent(), again->alphaComponent()};
      for (int index = 0; index < 4; ++index) {
        if (std::fabs(readBack[index] - components[index]) > 0.51 / 255) std::abort();
      }
    }
  }
  if (size >= 4 * sizeof(double)) {
    double raw[4];
    std::memcpy(raw, data, sizeof raw);
    printEveryForm(NSColor::withRGB(raw[0], raw[1], raw[2], raw[3]));
    printEveryForm(colorWithHSL(raw[0], raw[1], raw[2], raw[3]));
    printEveryForm(NSColor::withHSB(raw[0], raw[1], raw[2], raw[3]));
  }
  return 0;
}

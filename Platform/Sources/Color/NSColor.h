#pragma once

namespace nimbrel {

// A color as red, green, blue and alpha components of type double, in one
// device RGB space. Components are normally in 0...1 but are never clamped:
// what goes in comes out unchanged. Offers the hue/saturation/brightness view
// of the same color. A plain value, safe to share between threads.
class NSColor {
 public:
  // Opaque black.
  NSColor() = default;

  // The color with these RGB components and alpha, unclamped.
  static NSColor withRGB(double red, double green, double blue, double alpha);
  // The color with this hue (0...1, wrapping around), saturation, brightness
  // and alpha. Non-finite components give non-finite RGB components.
  static NSColor withHSB(double hue, double saturation, double brightness, double alpha);
  // All components 0, alpha 0.
  static NSColor clear() { return withRGB(0, 0, 0, 0); }

  double redComponent() const { return red_; }
  double greenComponent() const { return green_; }
  double blueComponent() const { return blue_; }
  double alphaComponent() const { return alpha_; }

  // The HSB view. Hue is in 0...1 (0 for grays), saturation is
  // (max - min) / max of the RGB components (0 when max is 0), brightness is
  // the largest RGB component.
  double hueComponent() const;
  double saturationComponent() const;
  double brightnessComponent() const;

  // A copy with another alpha.
  NSColor withAlphaComponent(double alpha) const { return withRGB(red_, green_, blue_, alpha); }

  bool operator==(const NSColor&) const = default;

 private:
  NSColor(double red, double green, double blue, double alpha)
      : red_(red), green_(green), blue_(blue), alpha_(alpha) {}

  double red_ = 0;
  double green_ = 0;
  double blue_ = 0;
  double alpha_ = 1;
};

}  // namespace nimbrel

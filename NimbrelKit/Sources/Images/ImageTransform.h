#pragma once

#include <variant>

#include "Image/NSSize.h"

namespace nimbrel {

// One step applied to a loaded image before it is shown: rounded corners of
// a radius in points, a resize to a size in points, or a circular crop. A
// plain value; it only describes the step, whoever draws the image does it.
class ImageTransform {
 public:
  struct RoundedCorners {
    double radius = 0;
    bool operator==(const RoundedCorners&) const = default;
  };
  struct Resize {
    NSSize size;
    bool operator==(const Resize&) const = default;
  };
  struct Circle {
    bool operator==(const Circle&) const = default;
  };
  using Payload = std::variant<RoundedCorners, Resize, Circle>;

  static ImageTransform roundedCorners(double radius) {
    return ImageTransform(RoundedCorners{radius});
  }
  static ImageTransform resize(NSSize size) { return ImageTransform(Resize{size}); }
  static ImageTransform circle() { return ImageTransform(Circle{}); }

  const Payload& payload() const { return payload_; }

  bool operator==(const ImageTransform&) const = default;

 private:
  explicit ImageTransform(Payload payload) : payload_(payload) {}

  Payload payload_;
};

}  // namespace nimbrel

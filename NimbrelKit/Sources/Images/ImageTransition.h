#pragma once

namespace nimbrel {

// How a loaded image replaces its placeholder. There is one kind: a fade-in
// over `duration` seconds. A plain value.
class ImageTransition {
 public:
  static ImageTransition fadeIn(double duration) { return ImageTransition(duration); }

  // Seconds the fade-in takes.
  double duration() const { return duration_; }

  bool operator==(const ImageTransition&) const = default;

 private:
  explicit ImageTransition(double duration) : duration_(duration) {}

  double duration_;
};

}  // namespace nimbrel

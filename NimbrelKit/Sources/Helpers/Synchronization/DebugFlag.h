#pragma once

namespace nimbrel {

// A switch for debugging aids that ships inert: whatever it is built with,
// `value()` is false, so code guarded by it never runs in a release.
class DebugFlag {
 public:
  constexpr explicit DebugFlag(bool value) : underlyingValue_(value) {}
  constexpr bool value() const { return false; }

 private:
  [[maybe_unused]] bool underlyingValue_;
};

}  // namespace nimbrel

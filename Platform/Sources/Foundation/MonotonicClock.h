#pragma once

#include <chrono>

namespace nimbrel {

// A clock for elapsed times: it never steps back or jumps when the wall clock
// is set, so differences of its readings are true durations. Code that times
// something takes a `const MonotonicClock&` (defaulting to `system()`), so
// tests can move time by hand.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;

  // Time since an arbitrary fixed point (boot, or the clock's start).
  virtual std::chrono::nanoseconds now() const = 0;

  // The system's steady clock; lives for the process, safe from any thread.
  static const MonotonicClock& system();
};

// A monotonic clock that moves only when told; for tests. Not thread-safe.
class ManualMonotonicClock final : public MonotonicClock {
 public:
  std::chrono::nanoseconds now() const override { return now_; }
  // Moves the clock forward by `seconds` (never back: negative is ignored).
  void advance(double seconds) {
    if (seconds > 0)
      now_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::duration<double>(seconds));
  }

 private:
  std::chrono::nanoseconds now_{0};
};

namespace detail {
class SteadyMonotonicClock final : public MonotonicClock {
 public:
  std::chrono::nanoseconds now() const override {
    return std::chrono::steady_clock::now().time_since_epoch();
  }
};
}  // namespace detail

inline const MonotonicClock& MonotonicClock::system() {
  static const detail::SteadyMonotonicClock clock;
  return clock;
}

}  // namespace nimbrel

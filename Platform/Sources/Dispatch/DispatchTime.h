#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <type_traits>

namespace nimbrel {

// A point on the dispatch clock: monotonic, unaffected by changes of the wall
// clock, counted in nanoseconds. Deadlines of `asyncAfter` and of timed waits
// are dispatch times. A plain value, safe to copy between threads.
//
// The clock is the steady clock of the process, unless a test has installed a
// `ManualDispatchClock` (Dispatch/ManualDispatchClock.h), which then answers
// `now()` and fires deadlines only when it is advanced.
class DispatchTime {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::nanoseconds;

  // The current time of the dispatch clock. Safe from any thread.
  static DispatchTime now();
  // A deadline that is never reached: work scheduled at it never runs and a
  // wait until it has no time-out.
  static constexpr DispatchTime distantFuture() { return DispatchTime(Duration::max()); }
  // Nanoseconds since the clock's (unspecified) epoch.
  static constexpr DispatchTime fromUptimeNanoseconds(std::int64_t nanoseconds) {
    return DispatchTime(Duration(nanoseconds));
  }

  constexpr std::int64_t uptimeNanoseconds() const { return sinceEpoch_.count(); }
  constexpr bool isDistantFuture() const { return sinceEpoch_ == Duration::max(); }
  // The steady-clock point of this time; meaningful for the real clock only.
  Clock::time_point steadyTimePoint() const { return Clock::time_point(sinceEpoch_); }

  // Later by `delta` (earlier when negative), saturating at the ends of the
  // range; the distant future stays the distant future.
  template <class Rep, class Period>
  friend DispatchTime operator+(DispatchTime time, std::chrono::duration<Rep, Period> delta) {
    return time.adding(saturatingNanoseconds(delta));
  }
  template <class Rep, class Period>
  friend DispatchTime operator-(DispatchTime time, std::chrono::duration<Rep, Period> delta) {
    return time.adding(-saturatingNanoseconds(delta));
  }
  // Later by `seconds`. Infinite and not-a-number intervals give the distant
  // future; -infinity gives the earliest time, which has always passed.
  friend DispatchTime operator+(DispatchTime time, double seconds) {
    return time.addingSeconds(seconds);
  }
  friend DispatchTime operator-(DispatchTime time, double seconds) {
    return time.addingSeconds(-seconds);
  }
  // The signed distance between two times (saturating).
  friend Duration operator-(DispatchTime lhs, DispatchTime rhs) {
    return Duration(saturatingSub(lhs.sinceEpoch_.count(), rhs.sinceEpoch_.count()));
  }

  friend constexpr auto operator<=>(DispatchTime, DispatchTime) = default;
  friend constexpr bool operator==(DispatchTime, DispatchTime) = default;

 private:
  constexpr explicit DispatchTime(Duration sinceEpoch) : sinceEpoch_(sinceEpoch) {}

  template <class Rep, class Period>
  static std::int64_t saturatingNanoseconds(std::chrono::duration<Rep, Period> delta) {
    using Wide = std::chrono::duration<long double, std::nano>;
    const long double nanos = std::chrono::duration_cast<Wide>(delta).count();
    if (nanos >= static_cast<long double>(INT64_MAX)) return INT64_MAX;
    if (nanos <= static_cast<long double>(-INT64_MAX)) return -INT64_MAX;
    return static_cast<std::int64_t>(nanos);
  }
  static std::int64_t saturatingSub(std::int64_t a, std::int64_t b);
  DispatchTime adding(std::int64_t nanoseconds) const;
  DispatchTime addingSeconds(double seconds) const;

  Duration sinceEpoch_;
};

}  // namespace nimbrel

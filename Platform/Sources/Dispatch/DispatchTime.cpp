/*
 * Reads the dispatch clock and does its arithmetic in nanoseconds, clamping instead of
 * overflowing.
 */
#include "Dispatch/DispatchTime.h"

#include <cmath>
#include <limits>

#include "Dispatch/TimerService.h"

namespace nimbrel {

DispatchTime DispatchTime::now() {
  if (auto manual = dispatch_detail::manualClockNow()) return fromUptimeNanoseconds(*manual);
  return DispatchTime(std::chrono::duration_cast<Duration>(Clock::now().time_since_epoch()));
}

std::int64_t DispatchTime::saturatingSub(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  // Overflow needs operands of opposite sign, so the sign of `b` gives the direction: 5 -
  // (-INT64_MAX) is too large and becomes INT64_MAX.
  if (__builtin_sub_overflow(a, b, &result)) return b < 0 ? INT64_MAX : -INT64_MAX;
  return result;
}

DispatchTime DispatchTime::adding(std::int64_t nanoseconds) const {
  // Without this, taking a second off the distant future would give an ordinary deadline.
  if (isDistantFuture()) return *this;
  std::int64_t result = 0;
  if (__builtin_add_overflow(sinceEpoch_.count(), nanoseconds, &result)) {
    return nanoseconds > 0 ? distantFuture() : fromUptimeNanoseconds(0);
  }
  // Uptime never goes below zero; earlier than that means "already passed".
  return fromUptimeNanoseconds(result < 0 ? 0 : result);
}

DispatchTime DispatchTime::addingSeconds(double seconds) const {
  if (std::isnan(seconds)) return distantFuture();
  const double nanos = seconds * 1e9;
  constexpr double kLimit = 9.2e18;  // just inside the range of int64
  // Range checks come before the cast, which is undefined for a double outside int64. 1.5 seconds
  // passes both and adds 1,500,000,000.
  if (nanos >= kLimit) return distantFuture();
  if (nanos <= -kLimit) return fromUptimeNanoseconds(0);
  return adding(static_cast<std::int64_t>(nanos));
}

}  // namespace nimbrel

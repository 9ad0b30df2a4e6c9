/*
 * Ties the manual clock's installation to this object's lifetime and forwards each advance to the
 * shared timer service.
 */
#include "Dispatch/ManualDispatchClock.h"

#include <cmath>

#include "Dispatch/TimerService.h"
#include "Foundation/Precondition.h"

namespace nimbrel {

ManualDispatchClock::ManualDispatchClock() {
  dispatch_detail::TimerService::shared().installManualClock();
}

ManualDispatchClock::~ManualDispatchClock() {
  dispatch_detail::TimerService::shared().uninstallManualClock();
}

void ManualDispatchClock::advance(std::chrono::nanoseconds delta) {
  dispatch_detail::TimerService::shared().advanceManualClock(delta);
}

void ManualDispatchClock::advance(double seconds) {
  precondition(std::isfinite(seconds), "ManualDispatchClock::advance by a non-finite interval");
  // Rounds to the nearest nanosecond, so a product just below a whole number does not lose one;
  // 0.5 seconds gives 500,000,000.
  advance(std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9))));
}

}  // namespace nimbrel

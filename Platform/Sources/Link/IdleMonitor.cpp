/*
 * Both count setters feed one busy-to-idle check, and the deadline is computed on demand from the
 * stored start.
 */
#include "Link/IdleMonitor.h"

namespace nimbrel {

IdleMonitor::IdleMonitor(Clock::duration period, Clock::time_point now)
    : period_(period), idleSince_(now) {}

void IdleMonitor::setConnectionCount(std::size_t count, Clock::time_point now) {
  // Must be read before the count changes, or `update` could not see the transition.
  const bool wasIdle = isIdle();
  connections_ = count;
  update(wasIdle, now);
}

void IdleMonitor::setActivityCount(std::size_t count, Clock::time_point now) {
  const bool wasIdle = isIdle();
  activities_ = count;
  update(wasIdle, now);
}

void IdleMonitor::update(bool wasIdle, Clock::time_point now) {
  // Repeating a zero count while idle keeps the running deadline; only `touch` restarts it then.
  if (isIdle() && !wasIdle) {
    idleSince_ = now;
    fired_ = false;
  }
}

void IdleMonitor::touch(Clock::time_point now) {
  if (!isIdle()) return;
  idleSince_ = now;
  fired_ = false;
}

std::optional<IdleMonitor::Clock::time_point> IdleMonitor::deadline() const {
  if (!isIdle() || fired_) return std::nullopt;
  return idleSince_ + period_;
}

bool IdleMonitor::isDue(Clock::time_point now) const {
  auto due = deadline();
  // Inclusive: idle since 10 s with a 5 s period is due at exactly 15 s.
  return due.has_value() && now >= *due;
}

}  // namespace nimbrel

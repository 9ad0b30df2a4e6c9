#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace nimbrel {

// Decides when a service has been idle long enough to exit: idle means no
// open connection and no held process activity; the deadline is the moment
// the service last became idle plus the idle period. Pure bookkeeping with
// the time passed in, so it is tested without waiting. Not thread-safe: the
// listener's thread owns it.
class IdleMonitor {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts idle at `now` (a freshly started service has no connection yet).
  IdleMonitor(Clock::duration period, Clock::time_point now);

  void setConnectionCount(std::size_t count, Clock::time_point now);
  void setActivityCount(std::size_t count, Clock::time_point now);

  // Something happened (a connection came or went, an activity began or
  // ended), possibly too briefly to show in the counts: when idle now, the
  // idle stretch starts again at `now`.
  void touch(Clock::time_point now);

  bool isIdle() const { return connections_ == 0 && activities_ == 0; }
  // When the idle exit is due; absent while busy, and after `fired()` until
  // the service has been busy again.
  std::optional<Clock::time_point> deadline() const;
  // True when the deadline has passed at `now`.
  bool isDue(Clock::time_point now) const;
  // Records that the exit action ran for this idle stretch.
  void fired() { fired_ = true; }

  Clock::duration period() const { return period_; }

 private:
  void update(bool wasIdle, Clock::time_point now);

  Clock::duration period_;
  std::size_t connections_ = 0;
  std::size_t activities_ = 0;
  Clock::time_point idleSince_;
  bool fired_ = false;
};

}  // namespace nimbrel

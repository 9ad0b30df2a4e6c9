#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Dispatch/DispatchTime.h"
#include "Dispatch/DispatchWorkItem.h"

namespace nimbrel {

// Limits how often work requested in bursts runs. At most one block is
// pending, always the latest; it runs on the main queue, never inside
// `throttle`.
// - Debounce mode: the block runs once requests have paused for the whole
//   interval.
// - Throttle mode: a request more than an interval after the last run runs
//   at once (on the next turn of the main queue); one within the interval is
//   delayed by the full interval.
// Time is the monotonic dispatch clock, so wall-clock steps change nothing.
// Confined to the main thread: call `throttle` and `cancel` there.
// Destroying the throttler cancels the pending block.
class Throttler {
 public:
  explicit Throttler(double seconds, bool isDebounceMode = false);
  ~Throttler();
  Throttler(const Throttler&) = delete;
  Throttler& operator=(const Throttler&) = delete;

  // Replaces any pending block by `block`, scheduled as the mode says.
  void throttle(std::function<void()> block);
  // Drops the pending block, if any.
  void cancel();

 private:
  // What a running block updates; it holds this weakly.
  struct Shared {
    std::optional<DispatchTime> previousRun;
  };

  DispatchWorkItem job_;
  std::shared_ptr<Shared> shared_;
  double maxInterval_;
  bool isDebounceMode_;
};

}  // namespace nimbrel

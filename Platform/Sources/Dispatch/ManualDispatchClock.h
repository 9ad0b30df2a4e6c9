#pragma once

#include <chrono>

#include "Dispatch/DispatchTime.h"

namespace nimbrel {

// A dispatch clock that stands still until told to move; for tests of code
// that schedules work with `asyncAfter` (debouncing, delayed delivery).
//
// While one is alive, `DispatchTime::now()` answers its time (which starts at
// the real time of construction) and deadlines fire only through `advance`.
// One at a time per process; make it on the test's thread and keep it for
// the test. Blocks still waiting for a deadline when it is destroyed fire
// when the real clock reaches that deadline.
class ManualDispatchClock {
 public:
  ManualDispatchClock();
  ~ManualDispatchClock();
  ManualDispatchClock(const ManualDispatchClock&) = delete;
  ManualDispatchClock& operator=(const ManualDispatchClock&) = delete;

  DispatchTime now() const { return DispatchTime::now(); }

  // Moves the clock forward by `delta` (never back) and, before returning,
  // submits to their queues, in deadline order, all blocks whose deadline has
  // been reached. They then run as their queues run them: main-queue blocks
  // when the test next drives the main queue.
  void advance(std::chrono::nanoseconds delta);
  // `advance` by a number of seconds.
  void advance(double seconds);
};

}  // namespace nimbrel

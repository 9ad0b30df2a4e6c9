#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbrel {

// What one engine's JavaScript may use before the engine stops it. Plain
// values, copied into the engine at construction.
struct JSLimits {
  // The longest stretch that JavaScript may run without returning to the
  // native side (an evaluation, a call, a callback with its promise jobs).
  // Zero arms no watchdog (for measuring what the watchdog costs).
  std::chrono::milliseconds executionTimeLimit{10'000};
  // How much processor time a stretch runs between two looks of the
  // watchdog at it: its time so far, the growth of memory, a stop asked for
  // from another thread. The time limit is counted in these ticks.
  std::chrono::milliseconds watchdogTick{10};
  // The largest JavaScript heap, in bytes (objects plus the memory they
  // hold outside the heap, such as long strings).
  std::uint64_t heapLimit = std::uint64_t{1} << 30;
  // The least time between two readings of the heap's figure as it stands
  // (cheap, but counting long strings and array storage only as of the
  // last collection).
  std::chrono::milliseconds heapCheckInterval{100};
  // Growth of the process's resident memory after which the heap is
  // measured afresh, with an eden collection first, so the figure is never
  // more than about this stale near the limit (farther from it the step is
  // a quarter of the room left): both where JavaScript returns and at the
  // watchdog's ticks, while it runs.
  std::uint64_t heapMeasureStep = std::uint64_t{8} << 20;
  // The least time between two such measurements: a stale figure then
  // lags by the growth of this long at most, where growth that fast ends
  // at the limit soon anyway.
  std::chrono::milliseconds heapMeasureInterval{20};
  // What one conversion of a JavaScript value to a native one may produce:
  // the values in it (every element, entry and container, holes of sparse
  // arrays included) and its bytes (those of strings, keys and data, plus one
  // for each value). A value over either limit is refused whole: nothing
  // larger could cross the link to the host app, and counting before
  // copying keeps a hostile value from costing memory first.
  std::size_t conversionValueLimit = std::size_t{1} << 20;
  std::size_t conversionByteLimit = std::size_t{16} << 20;
};

// Why an engine stopped running JavaScript: its own limits, or a stop asked
// for from outside (its connection closed, the process over its memory
// ceiling).
enum class JSStopReason { timeLimit, heapLimit, connectionClosed, memoryCeiling };

// The stop of an engine: its reason and the text shown to the host app and
// the log ("stopped: ran 10 s without yielding").
struct JSStop {
  JSStopReason reason;
  std::string message;
};

}  // namespace nimbrel

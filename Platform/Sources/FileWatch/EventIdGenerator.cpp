/*
 * Produces strictly rising ids from a clock that may stand still or step back. After id 100, a
 * clock reading of 90 gives 101 and one of 250 gives 250; current() computes the same without
 * using the id up.
 */
#include "FileWatch/EventIdGenerator.h"

#include <time.h>

#include <algorithm>
#include <utility>

namespace nimbrel {

namespace {

std::uint64_t realtimeNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

EventIdGenerator::EventIdGenerator(RealtimeNanoseconds clock)
    : clock_(clock ? std::move(clock) : RealtimeNanoseconds(realtimeNow)) {}

std::uint64_t EventIdGenerator::next() {
  last_ = std::max(last_ + 1, clock_());
  return last_;
}

std::uint64_t EventIdGenerator::current() const { return std::max(last_ + 1, clock_()); }

}  // namespace nimbrel

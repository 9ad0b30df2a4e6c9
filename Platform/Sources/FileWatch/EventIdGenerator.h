#pragma once

#include <cstdint>
#include <functional>

namespace nimbrel {

// Makes the ids of file events: each id is the larger of the previous id plus
// one and the realtime clock in nanoseconds since 1970. So ids rise strictly
// within a process and, as long as the wall clock is not set back by more
// than the time between two runs, across runs too, with nothing persisted
// (docs/architecture.md, "File events"). Not thread-safe: the event source
// guards it with its own lock.
class EventIdGenerator {
 public:
  using RealtimeNanoseconds = std::function<std::uint64_t()>;

  // `clock` defaults to CLOCK_REALTIME; tests pass a fixed one.
  explicit EventIdGenerator(RealtimeNanoseconds clock = {});

  // A new id, larger than every id made before.
  std::uint64_t next();
  // The id the next event would get at least: ids below it lie in the past.
  std::uint64_t current() const;

 private:
  RealtimeNanoseconds clock_;
  std::uint64_t last_ = 0;
};

}  // namespace nimbrel

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Dispatch/DispatchBlock.h"
#include "Dispatch/DispatchTime.h"

namespace nimbrel::dispatch_detail {

class QueueCore;

// Holds blocks submitted with a deadline and hands each to its queue once
// the dispatch clock reaches it, in deadline order (submission order among
// equal deadlines). Internal. One thread, started on first use, sleeps until
// the earliest deadline; while a manual clock is installed it fires nothing
// and `advanceManualClock` fires the due blocks on the caller's thread.
class TimerService {
 public:
  static TimerService& shared();

  // A deadline already reached submits at once; the distant future never
  // fires, so its block is dropped. Any thread.
  void schedule(DispatchTime deadline, std::shared_ptr<QueueCore> target, DispatchBlock block,
                bool barrier);

  void installManualClock();
  void uninstallManualClock();
  void advanceManualClock(DispatchTime::Duration delta);

 private:
  struct Timer {
    DispatchTime deadline;
    std::uint64_t sequence;
    std::shared_ptr<QueueCore> target;
    DispatchBlock block;
    bool barrier;
  };
  // Orders the heap so that its front is the earliest timer.
  static bool firesLater(const Timer& lhs, const Timer& rhs);

  TimerService() = default;
  std::vector<Timer> takeDueLocked(DispatchTime now);
  static void fire(std::vector<Timer> timers);
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Timer> heap_;
  std::uint64_t nextSequence_ = 0;
  bool threadStarted_ = false;
};

// The manual clock's time when one is installed; read by DispatchTime::now().
std::optional<std::int64_t> manualClockNow();

// The steady-clock point at which a blocking wait for `deadline` gives up:
// the remaining time is measured on the dispatch clock now and then waited in
// real time. Far deadlines are capped at a year, which no test or program waits.
std::chrono::steady_clock::time_point realTimeDeadline(DispatchTime deadline);

}  // namespace nimbrel::dispatch_detail

/*
 * Keeps delayed blocks in a heap under one mutex and submits them to their queues when due. A
 * block with a future deadline waits in the heap until the detached thread in `run`, or a caller
 * of `advanceManualClock`, removes it with `takeDueLocked` and passes it to `fire`. The atomic
 * flag decides which of the two does so, and a manual clock must be installed before it is
 * advanced.
 */
#include "Dispatch/TimerService.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "Dispatch/QueueCore.h"
#include "Foundation/Precondition.h"

namespace nimbrel::dispatch_detail {
namespace {
// Written under the timer service's lock, read lock-free by DispatchTime::now().
std::atomic<bool> gManualClockInstalled{false};
std::atomic<std::int64_t> gManualClockNanoseconds{0};
}  // namespace

std::optional<std::int64_t> manualClockNow() {
  // The flag is raised after the time is stored, so an acquire load that sees the flag also sees a
  // time at least as recent as the installation.
  if (!gManualClockInstalled.load(std::memory_order_acquire)) return std::nullopt;
  return gManualClockNanoseconds.load(std::memory_order_acquire);
}

std::chrono::steady_clock::time_point realTimeDeadline(DispatchTime deadline) {
  constexpr DispatchTime::Duration kLongestWait = std::chrono::hours(24 * 365);
  // Capping before the addition keeps a far deadline from overflowing it. With the dispatch clock
  // at 5 s and a deadline of 8 s the wait is 3 s; a past deadline leaves a negative remainder,
  // hence a point already gone.
  const DispatchTime::Duration remaining = std::min(deadline - DispatchTime::now(), kLongestWait);
  return std::chrono::steady_clock::now() + remaining;
}

TimerService& TimerService::shared() {
  static TimerService* const service = new TimerService();  // its thread lives for the process
  return *service;
}

bool TimerService::firesLater(const Timer& lhs, const Timer& rhs) {
  // Standard heaps keep the greatest element in front, so "greater" must mean earlier here. Of two
  // timers due at 50 with sequences 3 and 4, number 3 leaves first.
  if (lhs.deadline != rhs.deadline) return lhs.deadline > rhs.deadline;
  return lhs.sequence > rhs.sequence;
}

void TimerService::schedule(DispatchTime deadline, std::shared_ptr<QueueCore> target,
                            DispatchBlock block, bool barrier) {
  if (deadline.isDistantFuture()) return;
  if (deadline <= DispatchTime::now()) {
    target->submit(std::move(block), barrier);
    return;
  }
  std::lock_guard lock(mutex_);
  heap_.push_back(Timer{deadline, nextSequence_++, std::move(target), std::move(block), barrier});
  std::push_heap(heap_.begin(), heap_.end(), firesLater);
  if (!threadStarted_) {
    std::thread([this] { run(); }).detach();
    threadStarted_ = true;
  }
  // Only a new earliest deadline changes how long the thread should sleep.
  if (heap_.front().sequence == nextSequence_ - 1) changed_.notify_one();
}

// The caller holds `mutex_`. With deadlines 10, 20 and 30 and `now` at 20, this returns 10 then 20
// and leaves 30 in the heap.
std::vector<TimerService::Timer> TimerService::takeDueLocked(DispatchTime now) {
  std::vector<Timer> due;
  while (!heap_.empty() && heap_.front().deadline <= now) {
    std::pop_heap(heap_.begin(), heap_.end(), firesLater);
    due.push_back(std::move(heap_.back()));
    heap_.pop_back();
  }
  return due;
}

void TimerService::fire(std::vector<Timer> timers) {
  for (Timer& timer : timers) timer.target->submit(std::move(timer.block), timer.barrier);
}

void TimerService::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A relaxed load is enough because the flag changes only under `mutex_`, held here. Both waits
    // loop back rather than trust the wake-up, which may be spurious or mean a new earliest timer
    // or a clock change.
    if (heap_.empty() || gManualClockInstalled.load(std::memory_order_relaxed)) {
      changed_.wait(lock);
      continue;
    }
    const DispatchTime now = DispatchTime::now();
    const DispatchTime earliest = heap_.front().deadline;
    if (earliest > now) {
      changed_.wait_until(lock, earliest.steadyTimePoint());
      continue;
    }
    std::vector<Timer> due = takeDueLocked(now);
    // Submission runs outside the lock, so a queue's own locking never nests inside `mutex_`.
    lock.unlock();
    fire(std::move(due));
    lock.lock();
  }
}

void TimerService::installManualClock() {
  std::lock_guard lock(mutex_);
  precondition(!gManualClockInstalled.load(std::memory_order_relaxed),
               "a ManualDispatchClock is already installed");
  // Manual time starts at the current time, so deadlines already in the heap keep their remaining
  // distance.
  gManualClockNanoseconds.store(DispatchTime::now().uptimeNanoseconds(), std::memory_order_release);
  gManualClockInstalled.store(true, std::memory_order_release);
  changed_.notify_one();
}

void TimerService::uninstallManualClock() {
  std::lock_guard lock(mutex_);
  gManualClockInstalled.store(false, std::memory_order_release);
  changed_.notify_one();
}

void TimerService::advanceManualClock(DispatchTime::Duration delta) {
  precondition(delta.count() >= 0, "a ManualDispatchClock only moves forward");
  std::vector<Timer> due;
  {
    std::lock_guard lock(mutex_);
    precondition(gManualClockInstalled.load(std::memory_order_relaxed),
                 "the ManualDispatchClock is no longer installed");
    const DispatchTime now = DispatchTime::fromUptimeNanoseconds(
                                 gManualClockNanoseconds.load(std::memory_order_relaxed)) +
                             delta;
    gManualClockNanoseconds.store(now.uptimeNanoseconds(), std::memory_order_release);
    due = takeDueLocked(now);
  }
  fire(std::move(due));
}

}  // namespace nimbrel::dispatch_detail

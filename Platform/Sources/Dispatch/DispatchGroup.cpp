/*
 * Keeps a count of outstanding work in state shared by all copies of a group, guarded by one
 * mutex. The leave that brings the count to zero wakes the waiters and hands the stored
 * notifications to their queues.
 */
#include "Dispatch/DispatchGroup.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/TimerService.h"
#include "Dispatch/WorkerPool.h"
#include "Foundation/Precondition.h"

namespace nimbrel {

struct DispatchGroup::State {
  std::mutex mutex;
  std::condition_variable emptied;
  std::int64_t count = 0;
  std::vector<std::pair<DispatchQueue, DispatchBlock>> notifications;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() const {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
}

void DispatchGroup::leave() const {
  std::vector<std::pair<DispatchQueue, DispatchBlock>> due;
  {
    std::lock_guard lock(state_->mutex);
    precondition(state_->count > 0, "DispatchGroup::leave without a matching enter");
    if (--state_->count > 0) return;
    // Taking the list leaves it empty for the group's next use and lets the blocks be submitted
    // without holding the mutex.
    due.swap(state_->notifications);
    state_->emptied.notify_all();
  }
  for (auto& [queue, block] : due) queue.async(std::move(block));
}

void DispatchGroup::notifyBlock(const DispatchQueue& queue, DispatchBlock block) const {
  {
    std::lock_guard lock(state_->mutex);
    // Checking and storing under one lock means the last leave cannot slip in between and miss
    // this block.
    if (state_->count > 0) {
      state_->notifications.emplace_back(queue, std::move(block));
      return;
    }
  }
  queue.async(std::move(block));
}

void DispatchGroup::wait() const {
  std::unique_lock lock(state_->mutex);
  if (state_->count == 0) return;
  dispatch_detail::BlockingRegion blocking;
  // The count is checked again on waking, so a waiter that finds the group entered anew keeps
  // waiting.
  state_->emptied.wait(lock, [this] { return state_->count == 0; });
}

DispatchTimeoutResult DispatchGroup::wait(DispatchTime deadline) const {
  if (deadline.isDistantFuture()) {
    wait();
    return DispatchTimeoutResult::success;
  }
  // Converted before locking, so time spent getting the mutex counts against the deadline.
  const auto realDeadline = dispatch_detail::realTimeDeadline(deadline);
  std::unique_lock lock(state_->mutex);
  if (state_->count == 0) return DispatchTimeoutResult::success;
  dispatch_detail::BlockingRegion blocking;
  // The result is the condition's final value, so a group found empty just as time runs out still
  // counts as success.
  return state_->emptied.wait_until(lock, realDeadline, [this] { return state_->count == 0; })
             ? DispatchTimeoutResult::success
             : DispatchTimeoutResult::timedOut;
}

}  // namespace nimbrel

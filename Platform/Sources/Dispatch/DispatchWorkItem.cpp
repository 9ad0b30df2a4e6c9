/*
 * Runs a cancellable block and lets threads wait for its outcome. All handles share one state,
 * whose flags are guarded by its mutex. `perform` moves it from started to finished, `cancel` sets
 * a separate flag, and both wake the waiters, which then test `settled` again.
 */
#include "Dispatch/DispatchWorkItem.h"

#include <condition_variable>
#include <mutex>

#include "Dispatch/TimerService.h"
#include "Dispatch/WorkerPool.h"

namespace nimbrel {

struct DispatchWorkItem::State {
  DispatchBlock block;
  DispatchWorkItemFlags flags;
  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;
  bool started = false;
  bool finished = false;

  // The condition that ends a wait.
  bool settled() const { return finished || (cancelled && !started); }
};

DispatchWorkItem::DispatchWorkItem(DispatchBlock block, DispatchWorkItemFlags flags, Tag)
    : state_(std::make_shared<State>()) {
  state_->block = std::move(block);
  state_->flags = flags;
}

void DispatchWorkItem::perform() const {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    // Set under the same lock as the check above, so a concurrent `cancel` either prevents the run
    // or finds it already started.
    state_->started = true;
  }
  // The block is never modified after construction, so it runs outside the
  // lock; a cancel from now on no longer stops it.
  state_->block();
  std::lock_guard lock(state_->mutex);
  state_->finished = true;
  state_->changed.notify_all();
}

void DispatchWorkItem::cancel() const {
  std::lock_guard lock(state_->mutex);
  // After a start this does not settle the item: waiters go on sleeping until `finished` is set.
  state_->cancelled = true;
  state_->changed.notify_all();
}

bool DispatchWorkItem::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

DispatchWorkItemFlags DispatchWorkItem::flags() const { return state_->flags; }

void DispatchWorkItem::wait() const {
  std::unique_lock lock(state_->mutex);
  if (state_->settled()) return;
  dispatch_detail::BlockingRegion blocking;
  state_->changed.wait(lock, [this] { return state_->settled(); });
}

DispatchTimeoutResult DispatchWorkItem::wait(DispatchTime deadline) const {
  if (deadline.isDistantFuture()) {
    wait();
    return DispatchTimeoutResult::success;
  }
  // Converted once, so moving a manual clock during the wait does not change when it ends.
  const auto realDeadline = dispatch_detail::realTimeDeadline(deadline);
  std::unique_lock lock(state_->mutex);
  if (state_->settled()) return DispatchTimeoutResult::success;
  dispatch_detail::BlockingRegion blocking;
  // The result is the condition's final value, so an item that settles right at the deadline still
  // counts as a success.
  return state_->changed.wait_until(lock, realDeadline, [this] { return state_->settled(); })
             ? DispatchTimeoutResult::success
             : DispatchTimeoutResult::timedOut;
}

}  // namespace nimbrel

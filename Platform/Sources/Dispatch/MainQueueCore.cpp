/*
 * Keeps a first-in, first-out list of entries that other threads append to and the driving thread
 * takes one by one through `runNext`. An entry holds either its own block or a pointer to a
 * waiting caller's sync call and event. Entries run outside the lock, so a running block can
 * submit more.
 */
#include "Dispatch/MainQueueCore.h"

#include "Dispatch/MainQueue.h"
#include "Foundation/Precondition.h"

namespace nimbrel::dispatch_detail {

std::shared_ptr<QueueCore> MainQueueCore::sharedHandle() {
  // Never destroyed: blocks may be submitted during static destruction.
  static auto* const handle = new std::shared_ptr<QueueCore>(std::make_shared<MainQueueCore>());
  return *handle;
}

MainQueueCore& MainQueueCore::shared() {
  static MainQueueCore* const core = static_cast<MainQueueCore*>(sharedHandle().get());
  return *core;
}

void MainQueueCore::submit(DispatchBlock block, bool /*barrier*/) {
  std::lock_guard lock(mutex_);
  pending_.push_back(Entry{std::move(block), nullptr, nullptr});
  changed_.notify_one();
}

void MainQueueCore::runSync(const SyncCall& call, bool /*barrier*/) {
  precondition(!isMainThread(),
               "DispatchQueue::main().sync called on the main thread: it would never run");
  // The event and `call` belong to the waiting caller and the entry merely points at them, so this
  // function must not return before the signal.
  OneShotEvent done;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(Entry{nullptr, &call, &done});
    changed_.notify_one();
  }
  done.wait();
}

MainQueueCore::Outcome MainQueueCore::runNext(
    std::optional<std::chrono::steady_clock::time_point> deadline, bool honourStop) {
  Entry entry;
  {
    std::unique_lock lock(mutex_);
    auto mayProceed = [&] { return !pending_.empty() || (honourStop && stopRequested_); };
    if (deadline) {
      if (!changed_.wait_until(lock, *deadline, mayProceed)) return Outcome::timedOut;
    } else {
      changed_.wait(lock, mayProceed);
    }
    // A stop wins over queued blocks: with two waiting, this returns `stopped` and both stay
    // queued. Without `honourStop` the request stays set for a later call.
    if (honourStop && stopRequested_) {
      stopRequested_ = false;
      return Outcome::stopped;
    }
    entry = std::move(pending_.front());
    pending_.pop_front();
  }
  runEntry(entry);
  return Outcome::ran;
}

void MainQueueCore::runEntry(Entry& entry) noexcept {
  {
    ExecutionFrame frame(this);
    if (entry.call) {
      entry.call->run();
    } else {
      entry.block();
      // Releases the captures while the frame is still open, so their destructors also run as part
      // of this queue.
      entry.block = nullptr;
    }
  }
  // Comes last: once signalled, the caller may return and end the life of both `call` and `done`.
  if (entry.done) entry.done->signal();
}

std::size_t MainQueueCore::pendingCount() {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void MainQueueCore::requestStop() {
  std::lock_guard lock(mutex_);
  stopRequested_ = true;
  changed_.notify_one();
}

}  // namespace nimbrel::dispatch_detail

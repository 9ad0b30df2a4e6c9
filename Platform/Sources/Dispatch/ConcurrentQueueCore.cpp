/*
 * Decides under one mutex which waiting entries may start, then wakes or submits them after
 * unlocking. Asynchronous blocks move from pending_ to ready_ and are run by a pool thread;
 * synchronous callers wait on a ticket and run their own call. Both end in finish, which frees the
 * slot and lets the next entries start.
 */
#include "Dispatch/ConcurrentQueueCore.h"

#include "Dispatch/WorkerPool.h"

namespace nimbrel::dispatch_detail {

ConcurrentQueueCore::Starts ConcurrentQueueCore::startWhatMayRunLocked() {
  Starts starts;
  while (!pending_.empty() && !barrierRunning_) {
    Entry& front = pending_.front();
    // Stopping here, rather than looking further, keeps later blocks behind the barrier. With two
    // blocks running, a barrier waits through the first finish and starts at the second, when
    // running_ reaches 0.
    if (front.barrier && running_ > 0) break;
    ++running_;
    barrierRunning_ = front.barrier;
    if (front.ticket) {
      front.ticket->nextGranted = starts.granted;
      starts.granted = front.ticket;
    } else {
      ready_.push_back(std::move(front));
      ++starts.poolTasks;
    }
    pending_.pop_front();
  }
  return starts;
}

void ConcurrentQueueCore::carryOut(Starts starts) {
  for (Ticket* ticket = starts.granted; ticket;) {
    Ticket* next = ticket->nextGranted;  // read first: the waiter owns the ticket
    ticket->granted.signal();
    ticket = next;
  }
  if (starts.poolTasks == 0) return;
  // Each submission shares ownership of the queue, so it outlives its outstanding pool tasks.
  auto self = shared_from_this();
  for (std::size_t i = 0; i < starts.poolTasks; ++i) WorkerPool::shared().submit(self);
}

void ConcurrentQueueCore::submit(DispatchBlock block, bool barrier) {
  Starts starts;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(Entry{std::move(block), nullptr, barrier && honoursBarriers_});
    starts = startWhatMayRunLocked();
  }
  carryOut(starts);
}

void ConcurrentQueueCore::runFromPool() noexcept {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    // Each pool task matches one entry pushed to ready_, so the deque is not empty here.
    entry = std::move(ready_.front());
    ready_.pop_front();
  }
  {
    ExecutionFrame frame(this);
    entry.block();
    entry.block = nullptr;  // release the captures while still counted as running
  }
  finish(entry.barrier);
}

void ConcurrentQueueCore::runSync(const SyncCall& call, bool barrier) {
  auto self = shared_from_this();
  barrier = barrier && honoursBarriers_;
  // The ticket lives on this stack frame, which is sound because the function cannot return before
  // it is granted.
  Ticket ticket;
  bool mustWait = false;
  Starts starts;
  {
    std::lock_guard lock(mutex_);
    // A non-empty pending_ forces a wait even when nothing blocks this call, so it cannot overtake
    // earlier entries.
    const bool mayStartNow = pending_.empty() && !barrierRunning_ && (!barrier || running_ == 0);
    if (mayStartNow) {
      ++running_;
      barrierRunning_ = barrier;
    } else {
      pending_.push_back(Entry{nullptr, &ticket, barrier});
      starts = startWhatMayRunLocked();
      mustWait = true;
    }
  }
  if (mustWait) {
    carryOut(starts);
    ticket.granted.wait();
  }
  {
    ExecutionFrame frame(this);
    call.run();
  }
  finish(barrier);
}

void ConcurrentQueueCore::finish(bool barrier) {
  Starts starts;
  {
    std::lock_guard lock(mutex_);
    // The slot and the barrier flag must be released before the start check, or a waiting barrier
    // would still see this block as running.
    --running_;
    if (barrier) barrierRunning_ = false;
    starts = startWhatMayRunLocked();
  }
  carryOut(starts);
}

}  // namespace nimbrel::dispatch_detail

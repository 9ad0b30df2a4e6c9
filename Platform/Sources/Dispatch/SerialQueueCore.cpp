#include "Dispatch/SerialQueueCore.h"

#include "Dispatch/WorkerPool.h"

namespace nimbrel::dispatch_detail {
namespace {
// A drain gives its thread back to the pool after this many blocks, so one
// busy queue cannot keep a pool thread from the others.
constexpr int kDrainBurst = 64;
}  // namespace

void SerialQueueCore::submit(DispatchBlock block, bool /*barrier*/) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(Entry{std::move(block), nullptr});
    if (active_) return;
    active_ = true;
  }
  WorkerPool::shared().submit(shared_from_this());
}

void SerialQueueCore::runFromPool() noexcept {
  ExecutionFrame frame(this);
  for (int ran = 0;; ++ran) {
    Entry entry;
    {
      std::unique_lock lock(mutex_);
      if (pending_.empty()) {
        active_ = false;
        return;
      }
      if (ran == kDrainBurst) {
        lock.unlock();
        WorkerPool::shared().submit(shared_from_this());
        return;
      }
      entry = std::move(pending_.front());
      pending_.pop_front();
    }
    if (entry.ticket) {
      // The sync caller now owns the queue and passes it on when done.
      entry.ticket->granted.signal();
      return;
    }
    entry.block();
  }
}

void SerialQueueCore::runSync(const SyncCall& call, bool /*barrier*/) {
  // The block may drop the caller's last handle; keep the queue alive.
  auto self = shared_from_this();
  Ticket ticket;
  bool mustWait = false;
  {
    std::lock_guard lock(mutex_);
    if (active_) {
      pending_.push_back(Entry{nullptr, &ticket});
      mustWait = true;
    } else {
      active_ = true;
    }
  }
  if (mustWait) ticket.granted.wait();
  {
    ExecutionFrame frame(this);
    call.run();
  }
  passOn();
}

void SerialQueueCore::passOn() {
  Ticket* next = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) {
      active_ = false;
      return;
    }
    if (pending_.front().ticket) {
      next = pending_.front().ticket;
      pending_.pop_front();
    }
  }
  if (next) {
    next->granted.signal();
  } else {
    WorkerPool::shared().submit(shared_from_this());
  }
}

}  // namespace nimbrel::dispatch_detail

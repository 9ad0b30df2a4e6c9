#pragma once

#include <deque>
#include <mutex>

#include "Dispatch/OneShotEvent.h"
#include "Dispatch/QueueCore.h"
#include "Foundation/Mutex.h"

namespace nimbrel::dispatch_detail {

// A queue that runs one block at a time in submission order. Internal.
//
// While it has work the queue is "active": owned either by one worker-pool
// task that drains it, or by a thread inside `sync`. Asynchronous blocks run
// on pool threads; a synchronous block runs on its caller's thread once every
// block submitted before it has run, so `sync` on an idle queue costs no
// thread switch at all.
class SerialQueueCore final : public QueueCore {
 public:
  using QueueCore::QueueCore;

  void submit(DispatchBlock block, bool barrier) override;
  void runSync(const SyncCall& call, bool barrier) override;
  void runFromPool() noexcept override;

 private:
  // A sync caller waiting for the queue; granted when its turn comes.
  struct Ticket {
    OneShotEvent granted;
  };
  struct Entry {
    DispatchBlock block;
    Ticket* ticket = nullptr;
  };

  // Hands the queue on after a sync block: to the next sync caller, to a pool
  // task, or back to idle.
  void passOn();

  Mutex mutex_;
  std::deque<Entry> pending_;
  // Invariant: pending_ is empty whenever active_ is false.
  bool active_ = false;
};

}  // namespace nimbrel::dispatch_detail

#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

#include "Dispatch/OneShotEvent.h"
#include "Dispatch/QueueCore.h"

namespace nimbrel::dispatch_detail {

// A queue whose blocks run in parallel on the worker pool. Internal.
//
// Blocks start in submission order. A barrier block starts only once every
// block before it has finished and holds back every block after it until it
// has finished itself. Global queues are concurrent queues that ignore the
// barrier flag. Synchronous blocks run on their caller's thread when their
// turn comes, like on a serial queue.
class ConcurrentQueueCore final : public QueueCore {
 public:
  ConcurrentQueueCore(std::string label, DispatchQoS qos, bool honoursBarriers)
      : QueueCore(std::move(label), qos), honoursBarriers_(honoursBarriers) {}

  void submit(DispatchBlock block, bool barrier) override;
  void runSync(const SyncCall& call, bool barrier) override;
  void runFromPool() noexcept override;

 private:
  struct Ticket {
    OneShotEvent granted;
    Ticket* nextGranted = nullptr;
  };
  struct Entry {
    DispatchBlock block;
    Ticket* ticket = nullptr;
    bool barrier = false;
  };
  // What to do, outside the lock, for the entries that just started.
  struct Starts {
    std::size_t poolTasks = 0;
    Ticket* granted = nullptr;
  };

  Starts startWhatMayRunLocked();
  void carryOut(Starts starts);
  void finish(bool barrier);

  const bool honoursBarriers_;
  std::mutex mutex_;
  std::deque<Entry> pending_;  // not yet started, in submission order
  std::deque<Entry> ready_;    // started, waiting for a pool thread
  std::size_t running_ = 0;    // started and not finished (ready_ included)
  bool barrierRunning_ = false;
};

}  // namespace nimbrel::dispatch_detail

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "Dispatch/OneShotEvent.h"
#include "Dispatch/QueueCore.h"

namespace nimbrel::dispatch_detail {

// The main queue: a serial queue whose blocks run only on the main thread,
// inside whichever driver (dispatchMain, runMainQueueUntil, drainMainQueue)
// that thread is in. Internal. Blocks wait in the queue while nobody drives
// it; `sync` from another thread waits until the main thread runs it.
class MainQueueCore final : public QueueCore {
 public:
  MainQueueCore() : QueueCore("main", DispatchQoS::userInteractive) {}

  // The process's main queue, made on first use and never destroyed.
  static MainQueueCore& shared();
  static std::shared_ptr<QueueCore> sharedHandle();

  void submit(DispatchBlock block, bool barrier) override;
  void runSync(const SyncCall& call, bool barrier) override;

  enum class Outcome { ran, timedOut, stopped };
  // Runs the next block on the calling (main) thread, waiting for one until
  // `deadline` (forever when absent). With `honourStop`, a pending stop request
  // is taken (and cleared) before any block runs.
  Outcome runNext(std::optional<std::chrono::steady_clock::time_point> deadline, bool honourStop);
  std::size_t pendingCount();
  void requestStop();

 private:
  struct Entry {
    DispatchBlock block;
    const SyncCall* call = nullptr;
    OneShotEvent* done = nullptr;
  };

  void runEntry(Entry& entry) noexcept;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> pending_;
  bool stopRequested_ = false;
};

}  // namespace nimbrel::dispatch_detail

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace nimbrel::dispatch_detail {

class QueueCore;

// The threads that run every queue except the main queue. Internal to the
// dispatch layer. A task is a queue core whose `runFromPool` takes its next
// block(s); a serial queue is one task while it has work, a concurrent queue
// one task per block that may start.
//
// Threads are created lazily, up to `width` running at once, and live for the
// process. A pool thread that blocks in a dispatch wait (sync, group or work
// item wait) stops counting towards the width, so the blocks it waits for can
// still get a thread; other blocking (locks, I/O) is not compensated.
class WorkerPool {
 public:
  // The process's pool, made on first use and never destroyed (its threads
  // outlive static destruction).
  static WorkerPool& shared();

  // Queues `core` to have `runFromPool` called once on a pool thread.
  void submit(std::shared_ptr<QueueCore> core);

  // Bracket a blocking wait on a pool thread; see `BlockingRegion`.
  void willBlock();
  void didUnblock();

  // True on the pool's own threads.
  static bool isWorkerThread();

 private:
  WorkerPool();
  // An idle thread's own wake-up signal; lives on its thread's stack, and
  // pool threads never end.
  struct IdleThread {
    std::condition_variable wake;
    bool woken = false;
  };

  void spawnIfUsefulLocked();
  void workerLoop();

  std::mutex mutex_;
  std::deque<std::shared_ptr<QueueCore>> tasks_;
  // Idle threads, the most recently idle last. Work goes to the most recent
  // one: its caches are warm, and a thread that keeps handing work to the
  // same partner lets the kernel keep the two close (round-robin wake-ups
  // scatter them over the cores).
  std::vector<IdleThread*> idleThreads_;
  std::size_t threads_ = 0;
  // Idle threads, counting those woken that have not yet taken a task.
  std::size_t idle_ = 0;
  std::size_t blocked_ = 0;
  const std::size_t width_;
};

// While alive on a pool thread, that thread does not count towards the
// pool's width. Does nothing on other threads.
class BlockingRegion {
 public:
  BlockingRegion();
  ~BlockingRegion();
  BlockingRegion(const BlockingRegion&) = delete;
  BlockingRegion& operator=(const BlockingRegion&) = delete;

 private:
  bool onWorker_;
};

}  // namespace nimbrel::dispatch_detail

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Foundation/Mutex.h"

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
//
// Hand-over: a thread that runs out of tasks looks for a new one for
// `kSpinTime` before it sleeps (one thread at a time, only where the
// process may use four cores or more, and only while the last idle thread
// found work within that time), so work that follows soon after (the
// answer to a call its block just sent, the next reply of a busy
// connection) starts without a system call on either side and without a
// thread waking up. Only a task that no spinning thread will take wakes a
// sleeping one, and the sleep is one futex word of its own: a wake-up is one
// system call for each of the two threads.
class WorkerPool {
 public:
  static constexpr std::chrono::microseconds kSpinTime{100};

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
  // A sleeping thread's wake-up word (a futex): 0 while it sleeps, 1 once
  // woken. Lives on its thread's stack; pool threads never end.
  struct IdleThread {
    std::atomic<std::uint32_t> woken{0};
  };

  void spawnIfUsefulLocked();
  void workerLoop();
  // Spins until a task is queued or `kSpinTime` has passed.
  void spinForTask() const;
  static void sleepUntilWoken(IdleThread& self);
  static void wake(IdleThread& thread);

  Mutex mutex_;
  std::deque<std::shared_ptr<QueueCore>> tasks_;
  // tasks_.size(), for spinning threads that look without the lock.
  std::atomic<std::size_t> queued_{0};
  // Sleeping threads, the most recently idle last. Work goes to the most
  // recent one: its caches are warm, and a thread that keeps handing work to
  // the same partner lets the kernel keep the two close (round-robin
  // wake-ups scatter them over the cores).
  std::vector<IdleThread*> sleeping_;
  std::size_t threads_ = 0;
  // Threads without a task: spinning, sleeping, or woken and not yet
  // running one.
  std::size_t idle_ = 0;
  bool spinning_ = false;
  // Whether the last thread that went idle found work within `kSpinTime`
  // (spinning, or woken that soon): the next one spins only then.
  bool spinPays_ = true;
  std::size_t blocked_ = 0;
  const std::size_t width_;
  const bool spins_;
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

#include "Dispatch/WorkerPool.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "Dispatch/QueueCore.h"
#include "Foundation/Precondition.h"

namespace nimbrel::dispatch_detail {
namespace {

thread_local bool tIsWorkerThread = false;

// Blocked threads are replaced, but never beyond this many threads in all:
// a program that blocks more threads than this in sync waits is deadlocked
// by design anyway.
constexpr std::size_t kMaxThreads = 64;

std::size_t poolWidth() {
  // At least four so that a few blocks waiting on I/O do not starve a small
  // machine; more on larger ones.
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

}  // namespace

WorkerPool::WorkerPool() : width_(poolWidth()) {}

WorkerPool& WorkerPool::shared() {
  static WorkerPool* const pool = new WorkerPool();  // lives for the process
  return *pool;
}

bool WorkerPool::isWorkerThread() { return tIsWorkerThread; }

void WorkerPool::submit(std::shared_ptr<QueueCore> core) {
  IdleThread* toWake = nullptr;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(core));
    if (!idleThreads_.empty()) {
      toWake = idleThreads_.back();
      idleThreads_.pop_back();
      toWake->woken = true;
    }
    spawnIfUsefulLocked();
  }
  // Outside the lock, so the woken thread does not run into it; its signal
  // outlives this call because pool threads never end.
  if (toWake) toWake->wake.notify_one();
}

void WorkerPool::spawnIfUsefulLocked() {
  // Idle threads will take up to `idle_` tasks; start one more thread only for
  // the excess, and only while fewer than `width_` threads are runnable.
  if (tasks_.size() <= idle_) return;
  if (threads_ - blocked_ >= width_ || threads_ >= kMaxThreads) return;
  try {
    std::thread([this] { workerLoop(); }).detach();
    ++threads_;
  } catch (const std::system_error&) {
    // Out of threads: the queued work waits for a running thread instead.
    precondition(threads_ > 0, "dispatch: cannot start any worker thread");
  }
}

void WorkerPool::workerLoop() {
  tIsWorkerThread = true;
  IdleThread self;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (tasks_.empty()) {
      // Woken threads may find the task taken by a thread that was running
      // anyway; they go back to the top of the idle stack.
      self.woken = false;
      idleThreads_.push_back(&self);
      ++idle_;
      self.wake.wait(lock, [&] { return self.woken; });
      --idle_;
    }
    std::shared_ptr<QueueCore> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task->runFromPool();
    task.reset();  // may destroy the queue; do it outside the pool's lock
    lock.lock();
  }
}

void WorkerPool::willBlock() {
  std::lock_guard lock(mutex_);
  ++blocked_;
  spawnIfUsefulLocked();
}

void WorkerPool::didUnblock() {
  std::lock_guard lock(mutex_);
  --blocked_;
}

BlockingRegion::BlockingRegion() : onWorker_(WorkerPool::isWorkerThread()) {
  if (onWorker_) WorkerPool::shared().willBlock();
}

BlockingRegion::~BlockingRegion() {
  if (onWorker_) WorkerPool::shared().didUnblock();
}

}  // namespace nimbrel::dispatch_detail

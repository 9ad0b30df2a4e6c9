#include "Dispatch/WorkerPool.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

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

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spinning pays only where the spinning thread leaves cores to the threads
// it waits for (the IO thread reading the answer, the peer process writing
// it); on a machine of two or three a spin would take one of theirs.
bool spinsOnThisMachine() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0
                         ? CPU_COUNT(&cpus)
                         : static_cast<int>(std::thread::hardware_concurrency());
  return usable >= 4;
}

}  // namespace

WorkerPool::WorkerPool() : width_(poolWidth()), spins_(spinsOnThisMachine()) {}

WorkerPool& WorkerPool::shared() {
  static WorkerPool* const pool = new WorkerPool();  // lives for the process
  return *pool;
}

bool WorkerPool::isWorkerThread() { return tIsWorkerThread; }

void WorkerPool::sleepUntilWoken(IdleThread& self) {
  while (self.woken.load(std::memory_order_acquire) == 0) {
    // Returns at once when the word is no longer 0 (woken meanwhile), on a
    // wake-up, or spuriously; the loop looks again.
    ::syscall(SYS_futex, &self.woken, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
  }
}

void WorkerPool::wake(IdleThread& thread) {
  ::syscall(SYS_futex, &thread.woken, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void WorkerPool::submit(std::shared_ptr<QueueCore> core) {
  IdleThread* toWake = nullptr;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(core));
    queued_.store(tasks_.size(), std::memory_order_release);
    // Spinning threads and woken ones take the first tasks without being
    // told; a sleeping thread is woken only for a task beyond those.
    const std::size_t awake = idle_ - sleeping_.size();
    if (tasks_.size() > awake && !sleeping_.empty()) {
      toWake = sleeping_.back();
      sleeping_.pop_back();
      toWake->woken.store(1, std::memory_order_release);
    }
    spawnIfUsefulLocked();
  }
  // Outside the lock, so the woken thread does not run into it; its word
  // outlives this call because pool threads never end.
  if (toWake) wake(*toWake);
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

void WorkerPool::spinForTask() const {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (unsigned round = 1; queued_.load(std::memory_order_acquire) == 0; ++round) {
    cpuRelax();
    if (round % 64 == 0 && std::chrono::steady_clock::now() >= until) return;
  }
}

void WorkerPool::workerLoop() {
  tIsWorkerThread = true;
  IdleThread self;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (tasks_.empty()) {
      ++idle_;
      const auto idleSince = std::chrono::steady_clock::now();
      // One thread spins at a time: enough to take the next task at once,
      // and a burst that ends on many threads burns one core, not many.
      // And only while work has lately come back that soon: a pool whose
      // work comes seldom (a timer, a lone message) sleeps at once.
      if (spins_ && spinPays_ && !spinning_) {
        spinning_ = true;
        lock.unlock();
        spinForTask();
        lock.lock();
        spinning_ = false;
      }
      while (tasks_.empty()) {
        // Woken threads may find the task taken by a thread that was running
        // anyway; they go back to the top of the sleeping stack.
        self.woken.store(0, std::memory_order_relaxed);
        sleeping_.push_back(&self);
        lock.unlock();
        sleepUntilWoken(self);
        lock.lock();
      }
      --idle_;
      spinPays_ = std::chrono::steady_clock::now() - idleSince < kSpinTime;
    }
    std::shared_ptr<QueueCore> task = std::move(tasks_.front());
    tasks_.pop_front();
    queued_.store(tasks_.size(), std::memory_order_release);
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

#include "Dispatch/MainQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "Dispatch/MainQueueCore.h"
#include "Dispatch/MainQueueDriver.h"
#include "Foundation/Precondition.h"

namespace nimbrel {
namespace {

using dispatch_detail::MainQueueCore;

// The thread that drove the main queue first; no thread until then.
std::atomic<std::thread::id> gMainThread{};
// Set on the main thread while it is inside a driver; only it reads it.
thread_local bool tDriving = false;

// How often `runMainQueueUntil` re-checks its condition while the queue is empty.
constexpr std::chrono::milliseconds kConditionPollInterval{2};

bool isInitialThread() { return syscall(SYS_gettid) == getpid(); }

// Makes the calling thread the main thread, or checks that it is, and marks
// it as driving for the scope.
class DrivingScope {
 public:
  DrivingScope() {
    std::thread::id expected{};
    const std::thread::id self = std::this_thread::get_id();
    if (!gMainThread.compare_exchange_strong(expected, self)) {
      precondition(expected == self, "the main queue is driven by another thread");
    }
    precondition(!tDriving, "the main queue is already being driven on this thread");
    tDriving = true;
  }
  ~DrivingScope() { tDriving = false; }
  DrivingScope(const DrivingScope&) = delete;
  DrivingScope& operator=(const DrivingScope&) = delete;
};

}  // namespace

bool isMainThread() {
  const std::thread::id main = gMainThread.load();
  if (main == std::thread::id{}) return isInitialThread();
  return main == std::this_thread::get_id();
}

void dispatchMain() {
  DrivingScope driving;
  MainQueueCore& queue = MainQueueCore::shared();
  while (queue.runNext(std::nullopt, true) != MainQueueCore::Outcome::stopped) {
  }
}

void stopMain() { MainQueueCore::shared().requestStop(); }

bool runMainQueueUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  DrivingScope driving;
  MainQueueCore& queue = MainQueueCore::shared();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Wake up now and then even without blocks: the condition may be made
    // true by another thread.
    queue.runNext(std::min(deadline, now + kConditionPollInterval), false);
  }
  return true;
}

std::size_t drainMainQueue() {
  DrivingScope driving;
  MainQueueCore& queue = MainQueueCore::shared();
  const std::size_t queued = queue.pendingCount();
  // Only this thread takes blocks, so the `queued` blocks are all still there.
  for (std::size_t i = 0; i < queued; ++i) queue.runNext(std::nullopt, false);
  return queued;
}

}  // namespace nimbrel

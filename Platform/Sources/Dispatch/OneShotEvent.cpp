/*
 * Lets threads sleep until a flag is set; it stays set, so later waits return at once.
 */
#include "Dispatch/OneShotEvent.h"

#include "Dispatch/WorkerPool.h"

namespace nimbrel::dispatch_detail {

void OneShotEvent::signal() {
  std::lock_guard lock(mutex_);
  isSet_ = true;
  // Notifying under the lock keeps a waiter from returning, and perhaps destroying the event,
  // during this call.
  signalled_.notify_all();
}

void OneShotEvent::wait() {
  std::unique_lock lock(mutex_);
  if (isSet_) return;
  BlockingRegion blocking;
  signalled_.wait(lock, [this] { return isSet_; });
}

bool OneShotEvent::waitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (isSet_) return true;
  BlockingRegion blocking;
  return signalled_.wait_until(lock, deadline, [this] { return isSet_; });
}

}  // namespace nimbrel::dispatch_detail

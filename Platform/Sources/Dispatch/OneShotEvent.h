#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nimbrel::dispatch_detail {

// A flag that one thread raises once and others wait for. Internal to the
// dispatch layer. `signal` notifies while holding the lock, so a waiter may
// destroy the event as soon as `wait` returns.
class OneShotEvent {
 public:
  void signal();
  // Blocks until signalled. On a worker-pool thread it lets the pool start a
  // replacement thread while this one waits.
  void wait();
  // As `wait`, but gives up at `deadline`; true when signalled.
  bool waitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool isSet_ = false;
};

}  // namespace nimbrel::dispatch_detail

#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace nimbrel {

// A running URL load that its starter can call off. The loader hands over
// what cancelling does (closing its socket, dropping its completion); the
// task runs that at most once, on the thread that first calls `cancel()`.
// Safe to use from any thread. Its `cancel()` is the operation the kit's
// cancellation tokens call, so a task can stand wherever one is expected.
class URLSessionTask {
 public:
  explicit URLSessionTask(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
  virtual ~URLSessionTask() = default;

  URLSessionTask(const URLSessionTask&) = delete;
  URLSessionTask& operator=(const URLSessionTask&) = delete;

  // Cancels the load; later calls do nothing.
  virtual void cancel();
  bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::function<void()> onCancel_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace nimbrel

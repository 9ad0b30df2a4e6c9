#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace nimbrel::testing {

// Collects values from any thread, in the order they arrive.
template <class T>
class Recorder {
 public:
  void record(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
  }
  std::vector<T> values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T> values_;
};

// Waits until `count` reaches `target`; every wait in these tests is bounded
// so that a fault fails the test instead of hanging it.
class Latch {
 public:
  explicit Latch(int count) : count_(count) {}
  void countDown() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) reached_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return reached_.wait_for(lock, std::chrono::seconds(10), [this] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  int count_;
};

}  // namespace nimbrel::testing

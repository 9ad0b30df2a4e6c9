#pragma once

#include <mutex>
#include <utility>

namespace nimbrel {

// A value guarded by a lock, for state shared between threads. Every read
// copies under the lock; every write goes through `mutate`, so a
// read-modify-write is never split. Not copyable; share it by reference.
template <class T>
class Atomic {
 public:
  explicit Atomic(T wrappedValue) : value_(std::move(wrappedValue)) {}
  Atomic(const Atomic&) = delete;
  Atomic& operator=(const Atomic&) = delete;

  // A copy of the value. Any thread.
  T wrappedValue() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // The object itself, where the owner wants `mutate`.
  Atomic& projectedValue() { return *this; }

  // Runs `change` on the value under the lock and returns what it returns.
  // `change` must not use this `Atomic` (the lock is not recursive). Any
  // thread.
  template <class F>
  decltype(auto) mutate(F&& change) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(change)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace nimbrel

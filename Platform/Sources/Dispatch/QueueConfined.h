#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "Dispatch/DispatchQueue.h"
#include "Foundation/Precondition.h"

namespace nimbrel {

// Stops the process, in builds with assertions (NDEBUG not defined), when
// the calling thread is not running a block of `queue`, with the message
// "<what> touched off its queue \"<label>\"". Costs nothing otherwise.
inline void assertOnQueue(const DispatchQueue& queue, std::string_view what,
                          const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
#ifndef NDEBUG
  if (!queue.isCurrent()) {
    fatalError(std::string(what) + " touched off its queue \"" + queue.label() + "\"", file, line);
  }
#else
  (void)queue;
  (void)what;
  (void)file;
  (void)line;
#endif
}

// A value that only the blocks of one serial queue may touch: every access
// through `get` (or `->`) checks, in builds with assertions, that the
// calling thread runs a block of that queue (see `assertOnQueue`). Not
// copyable; the owner keeps the queue alive through its handle.
template <class T>
class QueueConfined {
 public:
  // `what` names the value in the failure message; a literal.
  template <class... Args>
  QueueConfined(DispatchQueue queue, const char* what, Args&&... args)
      : queue_(std::move(queue)), what_(what), value_(std::forward<Args>(args)...) {}
  QueueConfined(const QueueConfined&) = delete;
  QueueConfined& operator=(const QueueConfined&) = delete;

  T& get(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    assertOnQueue(queue_, what_, file, line);
    return value_;
  }
  const T& get(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) const {
    assertOnQueue(queue_, what_, file, line);
    return value_;
  }
  T* operator->() { return &get(); }
  const T* operator->() const { return &get(); }

  // Unchecked access, for the owner's destructor only: once the owner is
  // being destroyed, no block of the queue can reach the value any more.
  T& unconfined() { return value_; }

  const DispatchQueue& queue() const { return queue_; }

 private:
  DispatchQueue queue_;
  const char* what_;
  T value_;
};

}  // namespace nimbrel

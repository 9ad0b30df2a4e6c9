#pragma once

#include <memory>
#include <utility>

#include "Dispatch/DispatchBlock.h"
#include "Dispatch/DispatchQoS.h"
#include "Dispatch/DispatchTime.h"

namespace nimbrel {

// Whether a timed wait saw what it waited for.
enum class DispatchTimeoutResult { success, timedOut };

// A block that can be cancelled before it starts. A copyable handle: copies
// share one item. Submit it with `DispatchQueue::async`/`asyncAfter`/`sync`, or
// run it with `perform`. Every operation is safe from any thread.
//
// Cancelling does not interrupt a block that has started; it finishes. An
// item cancelled before it starts does nothing when its queue reaches it.
// The item keeps its block (and what the block captured) until the last
// handle and the last queue entry are gone.
class DispatchWorkItem {
 public:
  template <DispatchCallable F>
  explicit DispatchWorkItem(F&& block, DispatchWorkItemFlags flags = DispatchWorkItemFlags::none)
      : DispatchWorkItem(makeDispatchBlock(std::forward<F>(block)), flags, Tag{}) {}

  // Runs the block on the calling thread, unless the item is cancelled.
  void perform() const;
  // Marks the item cancelled; a block that has not started will not run.
  void cancel() const;
  bool isCancelled() const;
  // Blocks until the block has finished running once, or returns at once
  // when the item was cancelled before it started.
  void wait() const;
  // As `wait`, giving up at `deadline` (measured on the dispatch clock when
  // the wait begins, then waited in real time).
  DispatchTimeoutResult wait(DispatchTime deadline) const;

  DispatchWorkItemFlags flags() const;

  friend bool operator==(const DispatchWorkItem& lhs, const DispatchWorkItem& rhs) {
    return lhs.state_ == rhs.state_;
  }

 private:
  struct Tag {};
  struct State;
  DispatchWorkItem(DispatchBlock block, DispatchWorkItemFlags flags, Tag);

  std::shared_ptr<State> state_;
};

}  // namespace nimbrel

#pragma once

#include <memory>
#include <utility>

#include "Dispatch/DispatchBlock.h"
#include "Dispatch/DispatchTime.h"
#include "Dispatch/DispatchWorkItem.h"

namespace nimbrel {

class DispatchQueue;

// Counts outstanding work so that someone can wait for all of it, or be told
// when it is done. A copyable handle: copies share one group. Every operation
// is safe from any thread. A group can be reused once it has emptied.
class DispatchGroup {
 public:
  DispatchGroup();

  // One more piece of outstanding work.
  void enter() const;
  // One piece of outstanding work is done. More leaves than enters is a
  // programming error and stops the process. When the count reaches zero,
  // the registered notifications are submitted, in registration order.
  void leave() const;

  // Submits `block` to `queue` once the group is empty: at once when it is
  // empty now, else when the count next reaches zero.
  template <DispatchCallable F>
  void notify(const DispatchQueue& queue, F&& block) const {
    notifyBlock(queue, makeDispatchBlock(std::forward<F>(block)));
  }

  // Blocks until the group is empty.
  void wait() const;
  // As `wait`, giving up at `deadline` (measured on the dispatch clock when
  // the wait begins, then waited in real time).
  DispatchTimeoutResult wait(DispatchTime deadline) const;

  friend bool operator==(const DispatchGroup& lhs, const DispatchGroup& rhs) {
    return lhs.state_ == rhs.state_;
  }

 private:
  struct State;
  void notifyBlock(const DispatchQueue& queue, DispatchBlock block) const;

  std::shared_ptr<State> state_;
};

}  // namespace nimbrel

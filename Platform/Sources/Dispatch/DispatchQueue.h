#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Dispatch/DispatchBlock.h"
#include "Dispatch/DispatchGroup.h"
#include "Dispatch/DispatchQoS.h"
#include "Dispatch/DispatchTime.h"
#include "Dispatch/DispatchWorkItem.h"

namespace nimbrel {

namespace dispatch_detail {
class QueueCore;
}  // namespace dispatch_detail

// A queue of blocks. A copyable handle: copies refer to the same queue, and
// two handles compare equal when they do. Every operation is safe from any
// thread.
//
// Kinds of queue:
// - the main queue (`main()`): one block at a time, in submission order, on the
//   main thread, while that thread drives it (Dispatch/MainQueue.h);
// - serial queues (the default attributes): one block at a time, in
//   submission order, on worker-pool threads;
// - concurrent queues: blocks start in submission order and run in parallel
//   on the worker pool; barrier blocks wait for the blocks before them, run
//   alone, and hold back the blocks after them;
// - global queues (`global(qos)`): concurrent queues that live for the
//   process and ignore the barrier flag.
//
// Lifetime: dropping the last handle does not lose work. Blocks already
// submitted (also those waiting for an `asyncAfter` deadline) keep the queue
// alive until they have run, then it goes away.
//
// `sync` blocks run on the calling thread once the queue lets them, so on an
// idle serial or concurrent queue `sync` costs no thread switch; on the main
// queue they run on the main thread. `sync` onto a queue whose block the
// calling thread is running (directly or through nested syncs) would wait for
// itself: that is a programming error and stops the process. So is `sync`
// onto the main queue from the main thread. Longer cycles (A syncs onto B
// while B syncs onto A) deadlock and are not detected.
//
// Blocks must not throw; an escaping exception stops the process.
class DispatchQueue {
 public:
  // Makes a new queue. `qos` is kept for introspection; all queues share one
  // pool of threads.
  explicit DispatchQueue(std::string label,
                         DispatchQueueAttributes attributes = DispatchQueueAttributes::serial,
                         DispatchQoS qos = DispatchQoS::unspecified);

  // The main queue; lives for the process.
  static const DispatchQueue& main();
  // The global concurrent queue of `qos` (`unspecified` means `defaultQoS`);
  // lives for the process, its threads are started on demand.
  static const DispatchQueue& global(DispatchQoS qos = DispatchQoS::defaultQoS);

  // The label given at creation ("main" for the main queue,
  // "global.<class>" for global queues, e.g. "global.userInteractive").
  const std::string& label() const;
  DispatchQoS qos() const;
  // True when the calling thread is running a block of this queue (also
  // from inside a nested `sync` onto another queue).
  bool isCurrent() const;
  // The label of the queue whose block the calling thread is running, the
  // innermost one when syncs nest; absent outside any block.
  static std::optional<std::string> currentLabel();

  // Submits `block` and returns at once. The block never runs inside
  // `async` on the calling thread (it may start on a pool thread before
  // `async` returns).
  template <DispatchCallable F>
  void async(F&& block) const {
    submit(makeDispatchBlock(std::forward<F>(block)), false);
  }
  // `async` as a barrier block (see the queue kinds above).
  template <DispatchCallable F>
  void asyncBarrier(F&& block) const {
    submit(makeDispatchBlock(std::forward<F>(block)), true);
  }
  // Enters `group` now and leaves it once `block` has run.
  template <DispatchCallable F>
  void async(const DispatchGroup& group, F&& block) const {
    group.enter();
    submit(
        [group, block = makeDispatchBlock(std::forward<F>(block))] {
          block();
          group.leave();
        },
        false);
  }
  // Submits the work item, as a barrier when its flags say so.
  void async(const DispatchWorkItem& item) const;

  // Submits `block` once the dispatch clock reaches `deadline`. Blocks on one
  // queue whose deadlines differ are submitted in deadline order; a deadline
  // that has passed submits at once; the distant future never does.
  template <DispatchCallable F>
  void asyncAfter(DispatchTime deadline, F&& block) const {
    submitAfter(deadline, makeDispatchBlock(std::forward<F>(block)), false);
  }
  void asyncAfter(DispatchTime deadline, const DispatchWorkItem& item) const;

  // Runs `block` as a block of this queue, waits for it and returns its
  // value. See the class comment for where it runs and what deadlocks.
  template <DispatchCallable F>
  std::invoke_result_t<F&> sync(F&& block) const {
    return syncReturning(block, false);
  }
  // `sync` as a barrier block.
  template <DispatchCallable F>
  std::invoke_result_t<F&> syncBarrier(F&& block) const {
    return syncReturning(block, true);
  }
  // Performs the work item as a block of this queue and waits for it.
  void sync(const DispatchWorkItem& item) const;

  friend bool operator==(const DispatchQueue& lhs, const DispatchQueue& rhs) {
    return lhs.core_ == rhs.core_;
  }

 private:
  explicit DispatchQueue(std::shared_ptr<dispatch_detail::QueueCore> core);

  void submit(DispatchBlock block, bool barrier) const;
  void submitAfter(DispatchTime deadline, DispatchBlock block, bool barrier) const;
  void syncCall(void (*invoke)(void*), void* context, bool barrier) const;

  template <DispatchCallable F>
  std::invoke_result_t<F&> syncReturning(F& block, bool barrier) const {
    using R = std::invoke_result_t<F&>;
    static_assert(!std::is_reference_v<R>, "a sync block returns a value, not a reference");
    if constexpr (std::is_void_v<R>) {
      struct Call {
        F& block;
      } call{block};
      syncCall([](void* context) { static_cast<Call*>(context)->block(); }, &call, barrier);
    } else {
      struct Call {
        F& block;
        std::optional<R> result;
      } call{block, std::nullopt};
      syncCall(
          [](void* context) {
            auto* c = static_cast<Call*>(context);
            c->result.emplace(c->block());
          },
          &call, barrier);
      return std::move(*call.result);
    }
  }

  std::shared_ptr<dispatch_detail::QueueCore> core_;
};

}  // namespace nimbrel

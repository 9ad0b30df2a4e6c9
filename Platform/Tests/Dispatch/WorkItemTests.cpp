/*
 * Checks what cancelling, waiting on and resubmitting a work item do. Cancelling stops an item
 * that has not begun and releases those waiting for it, but lets a running one finish. Where order
 * matters, a test holds the queue or moves a manual clock instead of sleeping.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "Dispatch/ManualDispatchClock.h"
#include "Platform/Tests/Dispatch/Recorder.h"

namespace nimbrel {
namespace {

TEST(DispatchWorkItem, CancelledBeforeItStartsDoesNothingWhenItsQueueReachesIt) {
  DispatchQueue queue("item.cancel");
  std::atomic<int> ran{0};
  DispatchWorkItem item([&] { ran.fetch_add(1); });
  // Hold the queue so the item is still waiting when it is cancelled.
  DispatchGroup holding;
  holding.enter();
  queue.async([&] { holding.wait(); });
  queue.async(item);
  item.cancel();
  holding.leave();
  // The empty block gets its turn after the work queued before it, so once this returns the queue
  // has already passed the item.
  queue.sync([] {});
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(item.isCancelled());
  item.perform();
  EXPECT_EQ(ran, 0);
  item.wait();  // returns at once: it will never run
}

TEST(DispatchWorkItem, CancelledWhileRunningFinishes) {
  DispatchQueue queue("item.running");
  std::atomic<bool> finished{false};
  DispatchWorkItem* self = nullptr;
  DispatchWorkItem item([&] {
    self->cancel();
    finished = true;
  });
  // Set before the item is queued, because its body cancels the item through this pointer.
  self = &item;
  queue.async(item);
  item.wait();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(item.isCancelled());
}

TEST(DispatchWorkItem, RunsThroughEverySubmission) {
  DispatchQueue queue("item.submit");
  std::atomic<int> ran{0};
  DispatchWorkItem item([&] { ran.fetch_add(1); });
  EXPECT_FALSE(item.isCancelled());
  queue.async(item);
  item.wait();
  queue.sync(item);
  item.perform();
  EXPECT_EQ(ran, 3);
  // The deadline is already reached, so success means the earlier runs count as finished.
  EXPECT_EQ(item.wait(DispatchTime::now()), DispatchTimeoutResult::success);
}

TEST(DispatchWorkItem, TimedWaitForAnItemThatHasNotRun) {
  DispatchWorkItem item([] {});
  EXPECT_EQ(item.wait(DispatchTime::now() + std::chrono::milliseconds(1)),
            DispatchTimeoutResult::timedOut);
  item.cancel();
  EXPECT_EQ(item.wait(DispatchTime::now() + std::chrono::seconds(10)),
            DispatchTimeoutResult::success);
}

// The debounce pattern: each request cancels the pending item and schedules
// a new one; only the last of a burst runs.
TEST(DispatchWorkItem, CancelledDelayedItemsNeverRun) {
  ManualDispatchClock clock;
  testing::Recorder<int> ran;
  DispatchWorkItem pending([] {});
  for (int request = 0; request < 10; ++request) {
    pending.cancel();
    pending = DispatchWorkItem([&ran, request] { ran.record(request); });
    DispatchQueue::main().asyncAfter(clock.now() + 0.3, pending);
    // Requests come 0.1 apart but items are due after 0.3, so the next request cancels each in
    // time. The last, request 9, is made at 0.9 and due at 1.2; the loop ends at 1.0 and the 0.2
    // below reaches it.
    clock.advance(0.1);
    drainMainQueue();
  }
  EXPECT_EQ(ran.size(), 0u);
  clock.advance(0.2);
  drainMainQueue();
  EXPECT_EQ(ran.values(), std::vector<int>{9});
}

}  // namespace
}  // namespace nimbrel

/*
 * Checks how concurrent queues and the shared global queues schedule blocks: plain blocks overlap,
 * barrier blocks run alone, and a global queue treats a barrier as an ordinary block. Overlap is
 * proved by a rendezvous that blocks can only pass together, exclusion by a probe whose counters
 * the blocks update around the barrier. Where blocks run asynchronously, the test waits on a group
 * or latch before it reads the results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Platform/Tests/Dispatch/Recorder.h"

namespace nimbrel {
namespace {

using testing::Latch;

// Blocks that each wait until `parties` of them have arrived: they can only
// all get through when they run at the same time.
class Rendezvous {
 public:
  explicit Rendezvous(int parties) : parties_(parties) {}
  bool arriveAndWait() {
    std::unique_lock lock(mutex_);
    // Counting and notifying happen under the mutex, so an arrival cannot slip in between a
    // waiter's check of the count and its sleep.
    if (++arrived_ >= parties_) all_.notify_all();
    // The last to arrive finds the condition already true and returns without sleeping. If too few
    // blocks overlap, the wait gives up after 10 seconds and returns false, so the caller's count
    // stays short instead of the test hanging.
    return all_.wait_for(lock, std::chrono::seconds(10), [this] { return arrived_ >= parties_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int parties_;
  int arrived_ = 0;
};

TEST(ConcurrentQueue, RunsBlocksInParallel) {
  DispatchQueue queue("concurrent.parallel", DispatchQueueAttributes::concurrent);
  Rendezvous rendezvous(3);
  DispatchGroup group;
  std::atomic<int> met{0};
  for (int i = 0; i < 3; ++i) {
    queue.async(group, [&] {
      if (rendezvous.arriveAndWait()) ++met;
    });
  }
  group.wait();
  EXPECT_EQ(met, 3);
}

// The state that blocks around a barrier check: every block records whether
// it overlapped with the barrier, and the barrier records what it saw.
struct BarrierProbe {
  std::atomic<int> running{0};
  std::atomic<int> finishedBefore{0};
  std::atomic<bool> barrierStarted{false};
  std::atomic<bool> barrierFinished{false};
  std::atomic<int> laterStartedEarly{0};
  // Plain ints suffice because only the barrier block writes them and the test reads them after
  // waiting. Starting at -1 makes a barrier that never ran fail the comparisons with 0 and with
  // the early count.
  int runningSeenByBarrier = -1;
  int finishedSeenByBarrier = -1;

  void earlyBlock() {
    running.fetch_add(1);
    // Give the barrier a chance to (wrongly) overlap.
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    // Counted as finished before leaving the running count, so a block that no longer shows as
    // running is already included here.
    finishedBefore.fetch_add(1);
    running.fetch_sub(1);
  }
  void barrierBlock() {
    barrierStarted = true;
    runningSeenByBarrier = running.load();
    finishedSeenByBarrier = finishedBefore.load();
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    // A second sample is added to the first; neither can be negative, so the sum is 0 only if both
    // were. A later block that slips in and out between the samples is caught by laterStartedEarly
    // instead.
    runningSeenByBarrier += running.load();
    barrierFinished = true;
  }
  void laterBlock() {
    running.fetch_add(1);
    if (!barrierFinished) laterStartedEarly.fetch_add(1);
    running.fetch_sub(1);
  }
};

TEST(ConcurrentQueue, BarrierBlocksRunAlone) {
  constexpr int kEarly = 16;
  constexpr int kLater = 16;
  for (bool syncBarrier : {false, true}) {
    SCOPED_TRACE(syncBarrier ? "syncBarrier" : "asyncBarrier");
    DispatchQueue queue("concurrent.barrier", DispatchQueueAttributes::concurrent);
    BarrierProbe probe;
    // The barrier itself is not in this group. Waiting on the group still covers it, because the
    // later blocks are in the group and may not start before the barrier ends.
    DispatchGroup group;
    for (int i = 0; i < kEarly; ++i) queue.async(group, [&] { probe.earlyBlock(); });
    if (syncBarrier) {
      queue.syncBarrier([&] { probe.barrierBlock(); });
    } else {
      queue.asyncBarrier([&] { probe.barrierBlock(); });
    }
    for (int i = 0; i < kLater; ++i) queue.async(group, [&] { probe.laterBlock(); });
    group.wait();
    EXPECT_TRUE(probe.barrierFinished);
    EXPECT_EQ(probe.finishedSeenByBarrier, kEarly);
    EXPECT_EQ(probe.runningSeenByBarrier, 0);
    EXPECT_EQ(probe.laterStartedEarly, 0);
  }
}

TEST(ConcurrentQueue, BarrierWorkItemRunsAlone) {
  DispatchQueue queue("concurrent.barrier-item", DispatchQueueAttributes::concurrent);
  BarrierProbe probe;
  DispatchGroup group;
  for (int i = 0; i < 8; ++i) queue.async(group, [&] { probe.earlyBlock(); });
  DispatchWorkItem barrier([&] { probe.barrierBlock(); }, DispatchWorkItemFlags::barrier);
  queue.async(barrier);
  for (int i = 0; i < 8; ++i) queue.async(group, [&] { probe.laterBlock(); });
  group.wait();
  barrier.wait();
  EXPECT_EQ(probe.finishedSeenByBarrier, 8);
  EXPECT_EQ(probe.runningSeenByBarrier, 0);
  EXPECT_EQ(probe.laterStartedEarly, 0);
}

// The pattern of a table guarded by a concurrent queue: reads are plain sync
// blocks, writes are sync barrier blocks, from several threads at once.
TEST(ConcurrentQueue, GuardsStateWithSyncReadsAndBarrierWrites) {
  DispatchQueue queue("concurrent.table", DispatchQueueAttributes::concurrent);
  std::vector<int> table;  // races would show under ThreadSanitizer
  std::atomic<bool> tornRead{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // True for 75 of the 300 rounds, so the 4 threads append 4 * 75 * 2 = 600 entries in all.
        if (i % 4 == 0) {
          queue.syncBarrier([&] {
            // The size is odd between the two pushes, which is what a read overlapping a write
            // would notice.
            table.push_back(t);
            table.push_back(t);
          });
        } else {
          queue.sync([&] {
            if (table.size() % 2 != 0) tornRead = true;
          });
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(tornRead);
  EXPECT_EQ(queue.sync([&] { return table.size(); }), 4u * 75u * 2u);
}

TEST(ConcurrentQueue, SyncRunsOnTheCallingThreadWhenIdle) {
  DispatchQueue queue("concurrent.inline", DispatchQueueAttributes::concurrent);
  const auto caller = std::this_thread::get_id();
  EXPECT_EQ(queue.sync([] { return std::this_thread::get_id(); }), caller);
  EXPECT_EQ(queue.syncBarrier([&] { return queue.isCurrent(); }), true);
}

TEST(GlobalQueue, EachQualityOfServiceHasItsOwnLongLivedQueue) {
  struct Case {
    DispatchQoS qos;
    const char* label;
  };
  // Unspecified has no queue of its own: it shares the default one, hence the repeated label.
  const Case cases[] = {
      {DispatchQoS::userInteractive, "global.userInteractive"},
      {DispatchQoS::userInitiated, "global.userInitiated"},
      {DispatchQoS::defaultQoS, "global.default"},
      {DispatchQoS::utility, "global.utility"},
      {DispatchQoS::background, "global.background"},
      {DispatchQoS::unspecified, "global.default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const DispatchQueue& queue = DispatchQueue::global(c.qos);
    EXPECT_EQ(queue.label(), c.label);
    EXPECT_EQ(queue, DispatchQueue::global(c.qos));
    Latch ran(1);
    std::atomic<bool> current{false};
    queue.async([&] {
      current = queue.isCurrent() && DispatchQueue::currentLabel() == c.label;
      ran.countDown();
    });
    ASSERT_TRUE(ran.wait());
    EXPECT_TRUE(current);
  }
}

TEST(GlobalQueue, IgnoresTheBarrierFlag) {
  // A barrier would keep the two blocks apart, so they could never meet.
  const DispatchQueue& queue = DispatchQueue::global(DispatchQoS::utility);
  Rendezvous rendezvous(2);
  DispatchGroup group;
  std::atomic<int> met{0};
  // asyncBarrier is given no group here, so the block is accounted for by hand. Entering before
  // submitting keeps the group from looking empty while the block is pending.
  group.enter();
  queue.asyncBarrier([&] {
    if (rendezvous.arriveAndWait()) ++met;
    group.leave();
  });
  queue.async(group, [&] {
    if (rendezvous.arriveAndWait()) ++met;
  });
  group.wait();
  EXPECT_EQ(met, 2);
}

TEST(GlobalQueue, BlocksWaitingInSyncDoNotStarveThePool) {
  // More blocks than the pool is wide each wait in sync for a block that
  // needs a pool thread of its own: blocked threads must be replaced.
  constexpr int kWaiters = 24;
  DispatchGroup group;
  std::atomic<int> done{0};
  for (int i = 0; i < kWaiters; ++i) {
    DispatchQueue::global().async(group, [&] {
      DispatchQueue inner("pool.inner");
      DispatchGroup innerGroup;
      inner.async(innerGroup, [] {});
      DispatchQueue::global(DispatchQoS::background).async(innerGroup, [] {});
      // This limit is shorter than the outer 20 seconds, so waiters starved together give up first
      // and the failure shows as a low count in done.
      if (innerGroup.wait(DispatchTime::now() + std::chrono::seconds(10)) ==
          DispatchTimeoutResult::success) {
        ++done;
      }
    });
  }
  EXPECT_EQ(group.wait(DispatchTime::now() + std::chrono::seconds(20)),
            DispatchTimeoutResult::success);
  EXPECT_EQ(done, kWaiters);
}

}  // namespace
}  // namespace nimbrel

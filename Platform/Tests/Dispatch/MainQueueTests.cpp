/*
 * Checks the main queue, which runs its blocks only while the main thread drives it through
 * drainMainQueue, runMainQueueUntil or dispatchMain. Other threads may submit, but nothing runs
 * until the test thread starts driving, so state touched only on the main queue needs no lock. The
 * fixture empties the queue after each of its tests, and the death tests cover sync from the main
 * thread, nested driving and driving from a second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "Platform/Tests/Dispatch/Recorder.h"

namespace nimbrel {
namespace {

using namespace std::chrono_literals;

// Each test leaves the main queue empty so the next one starts clean.
class MainQueue : public ::testing::Test {
 protected:
  void TearDown() override {
    // One drain runs only the blocks queued when it began, so blocks that submit more need further
    // passes until a drain runs none.
    while (drainMainQueue() > 0) {
    }
  }
};

TEST_F(MainQueue, RunsBlocksFromAnyThreadInSubmissionOrderOnTheMainThread) {
  std::vector<int> order;  // only touched on the main queue
  bool allOnMain = true;
  std::thread producer([&] {
    EXPECT_FALSE(isMainThread());
    for (int i = 0; i < 100; ++i) {
      DispatchQueue::main().async([&, i] {
        allOnMain = allOnMain && isMainThread() && DispatchQueue::main().isCurrent() &&
                    DispatchQueue::currentLabel() == "main";
        order.push_back(i);
      });
    }
  });
  EXPECT_TRUE(runMainQueueUntil([&] { return order.size() == 100; }, 10s));
  producer.join();
  std::vector<int> expected(100);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(allOnMain);
  EXPECT_TRUE(isMainThread());
  EXPECT_FALSE(DispatchQueue::main().isCurrent());  // outside any block
}

TEST_F(MainQueue, RunUntilChecksTheConditionBeforeRunningAnything) {
  bool ran = false;
  DispatchQueue::main().async([&] { ran = true; });
  EXPECT_TRUE(runMainQueueUntil([] { return true; }, 10s));
  EXPECT_FALSE(ran);
  EXPECT_EQ(drainMainQueue(), 1u);
  EXPECT_TRUE(ran);
}

TEST_F(MainQueue, RunUntilTimesOutWhenTheConditionNeverHolds) {
  int ran = 0;
  DispatchQueue::main().async([&] { ++ran; });
  EXPECT_FALSE(runMainQueueUntil([] { return false; }, 20ms));
  EXPECT_EQ(ran, 1);  // what was queued still ran
}

TEST_F(MainQueue, DrainRunsOnlyWhatWasQueued) {
  int ran = 0;
  DispatchQueue::main().async([&] {
    ++ran;
    DispatchQueue::main().async([&] { ++ran; });
  });
  EXPECT_EQ(drainMainQueue(), 1u);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(drainMainQueue(), 1u);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(drainMainQueue(), 0u);
}

TEST_F(MainQueue, SyncFromAnotherThreadRunsOnTheMainThread) {
  std::atomic<bool> done{false};
  int value = 0;
  std::thread worker([&] {
    value = DispatchQueue::main().sync([] { return isMainThread() ? 42 : -1; });
    // Set after sync has returned, so the loop below ends only once the value is stored. The
    // worker stays blocked until this thread drives the queue.
    done = true;
  });
  EXPECT_TRUE(runMainQueueUntil([&] { return done.load(); }, 10s));
  worker.join();
  EXPECT_EQ(value, 42);
}

TEST_F(MainQueue, HopToASerialQueueAndBack) {
  DispatchQueue background("main.hop");
  std::vector<std::string> trail;  // only touched on the main queue
  DispatchQueue::main().async([&] {
    trail.push_back("main");
    background.async([&] {
      // Evaluated here and copied into the next block, because that one runs on the main thread
      // again.
      const bool onBackground = background.isCurrent() && !isMainThread();
      DispatchQueue::main().async(
          [&, onBackground] { trail.push_back(onBackground ? "back from queue" : "wrong"); });
    });
  });
  EXPECT_TRUE(runMainQueueUntil([&] { return trail.size() == 2; }, 10s));
  EXPECT_EQ(trail, (std::vector<std::string>{"main", "back from queue"}));
}

TEST_F(MainQueue, DispatchMainReturnsAfterStopMain) {
  std::vector<int> ran;
  DispatchQueue::main().async([&] { ran.push_back(1); });
  DispatchQueue::main().async([&] {
    ran.push_back(2);
    // Takes effect once this block returns: dispatchMain does not go on to the third block, which
    // is left for the drain below.
    stopMain();
  });
  DispatchQueue::main().async([&] { ran.push_back(3); });  // stays queued
  dispatchMain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(drainMainQueue(), 1u);

  // A stop requested from another thread before dispatchMain is not lost.
  std::thread([] { stopMain(); }).join();
  // Returns because of the stop already recorded; the queue holds no block that could end this
  // call.
  dispatchMain();
}

TEST(MainQueueDeathTest, MisuseStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(DispatchQueue::main().sync([] {}), "on the main thread");
  EXPECT_DEATH(
      {
        DispatchQueue::main().async([] { drainMainQueue(); });
        drainMainQueue();
      },
      "already being driven");
  // The first drain makes the calling thread the driver, so a drain from a second thread is
  // refused even though the first has finished.
  EXPECT_DEATH(
      {
        drainMainQueue();
        std::thread([] { drainMainQueue(); }).join();
      },
      "driven by another thread");
}

}  // namespace
}  // namespace nimbrel

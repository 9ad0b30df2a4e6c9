/*
 * Checks how a DispatchGroup counts outstanding work, through async submissions or manual enter
 * and leave, and what happens when the count returns to zero: waiters are released and notify
 * blocks are submitted to their target queue. Where work runs on other threads, results are read
 * after a wait or a latch; the main queue is driven by the test itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "Platform/Tests/Dispatch/Recorder.h"

namespace nimbrel {
namespace {

using testing::Latch;
using testing::Recorder;

TEST(DispatchGroup, WaitReturnsOnceEveryBlockHasRun) {
  DispatchQueue queue("group.work", DispatchQueueAttributes::concurrent);
  DispatchGroup group;
  std::atomic<int> ran{0};
  for (int i = 0; i < 200; ++i) queue.async(group, [&] { ran.fetch_add(1); });
  group.wait();
  EXPECT_EQ(ran, 200);
  // An empty group does not block.
  DispatchGroup().wait();
  // A deadline that has already arrived still gives success, since an empty group leaves nothing
  // to wait for.
  EXPECT_EQ(DispatchGroup().wait(DispatchTime::now()), DispatchTimeoutResult::success);
}

TEST(DispatchGroup, NotifiesOnTheGivenQueueInRegistrationOrderOnceEmpty) {
  DispatchGroup group;
  DispatchQueue target("group.target");
  Recorder<std::string> events;
  Latch notified(2);

  group.enter();
  group.enter();
  group.notify(target, [&] {
    events.record(std::string("first:") + (target.isCurrent() ? "on target" : "elsewhere"));
    notified.countDown();
  });
  group.notify(target, [&] {
    events.record("second");
    notified.countDown();
  });
  group.leave();
  EXPECT_EQ(events.size(), 0u);  // one piece of work is still out
  std::thread([&] { group.leave(); }).join();

  ASSERT_TRUE(notified.wait());
  EXPECT_EQ(events.values(), (std::vector<std::string>{"first:on target", "second"}));
}

TEST(DispatchGroup, NotifyOnAnEmptyGroupSubmitsAtOnceButNeverInline) {
  DispatchGroup group;
  // A plain bool is enough: the main queue runs blocks only while this thread drives it, which
  // also makes the check right after notify reliable.
  bool ran = false;
  group.notify(DispatchQueue::main(), [&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(runMainQueueUntil([&] { return ran; }, std::chrono::seconds(10)));
}

TEST(DispatchGroup, CanBeReusedAfterItEmptied) {
  DispatchGroup group;
  DispatchQueue queue("group.reuse");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Latch notified(1);
    queue.async(group, [] {});
    // The empty block may run before or after this registration; the notification has to arrive in
    // both cases.
    group.notify(queue, [&] { notified.countDown(); });
    ASSERT_TRUE(notified.wait());
  }
}

TEST(DispatchGroup, TimedWaitReportsTimeOut) {
  DispatchGroup group;
  group.enter();
  EXPECT_EQ(group.wait(DispatchTime::now()), DispatchTimeoutResult::timedOut);
  EXPECT_EQ(group.wait(DispatchTime::now() + std::chrono::milliseconds(1)),
            DispatchTimeoutResult::timedOut);
  std::thread leaver([&] { group.leave(); });
  EXPECT_EQ(group.wait(DispatchTime::now() + std::chrono::seconds(10)),
            DispatchTimeoutResult::success);
  leaver.join();
}

TEST(DispatchGroupDeathTest, LeaveWithoutEnterStops) {
  // The threadsafe style re-executes the test binary for the statement, so it does not depend on
  // forking a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DispatchGroup group;
  EXPECT_DEATH(group.leave(), "leave without a matching enter");
}

}  // namespace
}  // namespace nimbrel

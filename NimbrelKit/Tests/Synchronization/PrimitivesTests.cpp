/*
 * Tests the small synchronization helpers: guarded values, cached values, weak references,
 * main-thread dispatch and operations that publish their completions. Tests that use the main
 * queue drain it by hand on the test thread, so a block submitted there runs at a known point.
 * Delays are driven by a manual clock, which makes them exact and free of real waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "Dispatch/ManualDispatchClock.h"
#include "Helpers/Synchronization/Atomic.h"
#include "Helpers/Synchronization/Cached.h"
#include "Helpers/Synchronization/DataOperation.h"
#include "Helpers/Synchronization/DebugFlag.h"
#include "Helpers/Synchronization/MainThread.h"
#include "Helpers/Synchronization/WeakObject.h"

namespace nimbrel {
namespace {

using namespace std::chrono_literals;

TEST(Atomic, TwoThreadsAddingAThousandEachEndAtTwoThousand) {
  Atomic<int> count(0);
  auto add = [&] {
    // The increment runs as one step inside mutate; a separate read and write could lose updates
    // between the two threads.
    for (int i = 0; i < 1000; ++i) count.projectedValue().mutate([](int& v) { ++v; });
  };
  std::thread a(add);
  std::thread b(add);
  a.join();
  b.join();
  EXPECT_EQ(count.wrappedValue(), 2000);
  // mutate hands back what its closure returns. This closure only computes 2000 * 2 and leaves the
  // stored value alone.
  EXPECT_EQ(count.mutate([](int& v) { return v * 2; }), 4000);
}

TEST(Cached, ComputesOnceUntilResetAndRetriesWhileEmpty) {
  int calls = 0;
  std::optional<int> next;
  // The closure reads next by reference, so changing next shows whether value() asked again or
  // served its cached copy.
  Cached<int> cached([&] {
    ++calls;
    return next;
  });
  EXPECT_EQ(cached.value(), std::nullopt);
  EXPECT_EQ(cached.value(), std::nullopt);
  EXPECT_EQ(calls, 2);  // nothing cached, asked again
  next = 5;
  EXPECT_EQ(cached.value(), 5);
  next = 6;
  EXPECT_EQ(cached.value(), 5);
  EXPECT_EQ(calls, 3);
  cached.reset();
  EXPECT_EQ(cached.value(), 6);
  cached.setValue(9);
  EXPECT_EQ(cached.value(), 9);
  // Setting an empty value acts like a reset: the next read computes 6 again. That is the fifth
  // call, after two empty ones, the one that gave 5 and the one after reset(); setValue(9) needed
  // none.
  cached.setValue(std::nullopt);
  EXPECT_EQ(cached.value(), 6);
  EXPECT_EQ(calls, 5);
}

TEST(WeakObject, LetsGoOfItsObject) {
  auto object = std::make_shared<std::string>("x");
  WeakObject<std::string> weak(object);
  EXPECT_EQ(weak.object(), object);
  object.reset();
  EXPECT_EQ(weak.object(), nullptr);
}

TEST(WeakObjectDeathTest, RefusesNull) {
  EXPECT_DEATH(WeakObject<int>(std::shared_ptr<int>()), "needs an object");
}

TEST(DebugFlag, IsAlwaysOff) {
  // Checked at compile time, so the flag has to stay usable in constant expressions.
  static_assert(!DebugFlag(true).value());
  EXPECT_FALSE(DebugFlag(false).value());
}

TEST(MainThread, CurrentOrAsyncRunsAtOnceOnlyOnTheMainThread) {
  drainMainQueue();  // this thread is the main thread from here on
  std::vector<std::string> trail;
  mainCurrentOrAsync([&] { trail.push_back("main"); });
  trail.push_back("returned");
  EXPECT_EQ(trail, (std::vector<std::string>{"main", "returned"}));

  std::atomic<bool> ran{false};
  std::atomic<bool> returnedFirst{false};
  std::thread other([&] {
    mainCurrentOrAsync([&] { ran = true; });
    // The main queue is not run until after the join, so the block cannot have run yet if it was
    // queued rather than called here.
    returnedFirst = !ran.load();
  });
  other.join();
  EXPECT_TRUE(returnedFirst.load());
  EXPECT_TRUE(runMainQueueUntil([&] { return ran.load(); }, 10s));
}

TEST(MainThread, MainAsyncAfterDelay) {
  drainMainQueue();
  ManualDispatchClock clock;
  struct Case {
    const char* label;
    double delay;
    bool runsAtOnce;   // on the next turn of the main queue
    // Only tells finite from infinite in the checks below; the clock always advances by two steps
    // of 0.25.
    double runsAfter;  // else after advancing this far (infinity: never)
  };
  const Case cases[] = {
      {"zero", 0, true, 0},
      {"not a number", std::nan(""), true, 0},
      {"negative", -1, true, 0},
      {"positive", 0.5, false, 0.5},
      {"infinite", std::numeric_limits<double>::infinity(), false,
       std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bool ran = false;
    // Captures ran, which is local to this round. The infinite delay leaves its block without a
    // turn, so the reference is not used later.
    mainAsync(c.delay, [&] { ran = true; });
    EXPECT_FALSE(ran);  // never inside the call
    drainMainQueue();
    EXPECT_EQ(ran, c.runsAtOnce);
    if (c.runsAtOnce) continue;
    clock.advance(0.25);
    drainMainQueue();
    EXPECT_FALSE(ran);
    // Brings the total to 0.5, exactly when the positive delay falls due; the infinite one still
    // must not run.
    clock.advance(0.25);
    drainMainQueue();
    EXPECT_EQ(ran, std::isfinite(c.runsAfter));
  }
}

TEST(DataOperation, PublishesEachCompletionUntilItIsGone) {
  drainMainQueue();
  std::vector<DataOperation<int, std::string>::Completion> pending;
  auto operation = DataOperation<int, std::string>::make(
      [&](std::optional<int> input, DataOperation<int, std::string>::Completion done) {
        if (input == 1) {
          done(std::string("one"));  // at once
        } else {
          // Keeping the completion lets the test decide when, how often and in which order it is
          // called.
          pending.push_back(std::move(done));  // later
        }
      });
  std::vector<std::optional<std::string>> published;
  auto token = operation->output()->observe(
      ObserverNotification::change,
      [&](const std::optional<std::string>& now, const std::optional<std::string>&) {
        published.push_back(now);
      });
  // push stops the process off the main queue, so the calls are submitted as blocks rather than
  // made directly.
  DispatchQueue::main().async([&] {
    operation->push(1);
    operation->push(2);
  });
  drainMainQueue();
  // Input 1 completed at once, so only the completion for input 2 is waiting.
  ASSERT_EQ(pending.size(), 1u);
  DispatchQueue::main().async([&] {
    pending[0](std::string("two"));
    pending[0](std::nullopt);  // called again: published again
  });
  drainMainQueue();
  EXPECT_EQ(published, (std::vector<std::optional<std::string>>{"one", "two", std::nullopt}));

  // Completion after the operation is gone: nothing is published.
  DispatchQueue::main().async([&] { operation->push(3); });
  drainMainQueue();
  // Taken before the operation is dropped, so its last value can still be read: the empty one
  // published by the second call of pending[0].
  auto output = operation->output();
  operation.reset();
  DispatchQueue::main().async([&] { pending[1](std::string("late")); });
  drainMainQueue();
  EXPECT_EQ(published.size(), 3u);
  EXPECT_EQ(output->value(), std::nullopt);
}

TEST(DataOperationDeathTest, PushOffTheMainQueueStopsTheProcess) {
  auto operation = DataOperation<int, int>::make([](std::optional<int>, auto) {});
  EXPECT_DEATH(operation->push(1), "off the main queue");
}

}  // namespace
}  // namespace nimbrel

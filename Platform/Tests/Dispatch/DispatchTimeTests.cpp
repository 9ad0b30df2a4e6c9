/*
 * Checks the arithmetic of DispatchTime and the delivery of blocks submitted with a deadline.
 * Arithmetic results stay between zero and the distant future, even for overflowing or non-finite
 * offsets. The real clock is used only to show that no block runs early; exact order and
 * boundaries are tested with a ManualDispatchClock, where advancing the clock submits the due
 * blocks and the queue then has to run them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "Dispatch/ManualDispatchClock.h"

namespace nimbrel {
namespace {

using namespace std::chrono_literals;

TEST(DispatchTime, Arithmetic) {
  const DispatchTime base = DispatchTime::fromUptimeNanoseconds(1'000'000'000);
  struct Case {
    const char* name;
    DispatchTime result;
    std::int64_t expected;  // nanoseconds; -1 for the distant future
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The base is 1 second, so subtracting 5.0 would land at -4 seconds and is held at 0. Offsets
  // too large for the range, and NaN, become the distant future, which then stays put when a
  // second is added or subtracted.
  const Case cases[] = {
      {"+ 250ms", base + 250ms, 1'250'000'000},
      {"- 1s", base - 1s, 0},
      {"+ 0.5 seconds", base + 0.5, 1'500'000'000},
      {"+ -0.25 seconds", base + -0.25, 750'000'000},
      {"before zero clamps", base - 5.0, 0},
      {"+ nan", base + std::nan(""), -1},
      {"+ infinity", base + kInf, -1},
      {"+ -infinity", base + -kInf, 0},
      {"+ 1e300 seconds", base + 1e300, -1},
      {"+ hours::max()", base + std::chrono::hours::max(), -1},
      {"distant future + 1s", DispatchTime::distantFuture() + 1s, -1},
      {"distant future - 1s", DispatchTime::distantFuture() - 1s, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected < 0) {
      EXPECT_TRUE(c.result.isDistantFuture());
    } else {
      EXPECT_EQ(c.result.uptimeNanoseconds(), c.expected);
    }
  }
  EXPECT_LT(base, base + 1ns);
  EXPECT_EQ((base + 2s) - base, std::chrono::nanoseconds(2s));
  EXPECT_EQ(base - (base + 2s), -std::chrono::nanoseconds(2s));
  const DispatchTime earlier = DispatchTime::now();
  EXPECT_LE(earlier, DispatchTime::now());
}

TEST(AsyncAfter, RealClockNeverRunsABlockBeforeItsDeadline) {
  // Order on the real clock depends on how fast the blocks are scheduled, so
  // only "all ran, none early" is asserted here; order is the manual clock's.
  DispatchQueue queue("after.real");
  std::atomic<int> early{0};
  DispatchGroup group;
  const DispatchTime start = DispatchTime::now();
  // The offsets are not sorted, and 0 and -5 give deadlines already reached on submission, whose
  // blocks must still run.
  for (int offset : {30, 10, 20, 0, -5}) {
    const DispatchTime deadline = start + std::chrono::milliseconds(offset);
    group.enter();
    // The deadline is copied because the block may run after this loop pass has ended.
    queue.asyncAfter(deadline, [&, deadline] {
      if (DispatchTime::now() < deadline) early.fetch_add(1);
      group.leave();
    });
  }
  ASSERT_EQ(group.wait(DispatchTime::now() + 10s), DispatchTimeoutResult::success);
  EXPECT_EQ(early, 0);
}

TEST(AsyncAfter, ManualClockFiresDueBlocksInDeadlineOrderOnlyWhenAdvanced) {
  ManualDispatchClock clock;
  const DispatchTime start = clock.now();
  std::vector<std::string> ran;  // only touched on the main queue
  DispatchQueue::main().asyncAfter(start + 3s, [&] { ran.push_back("3s"); });
  DispatchQueue::main().asyncAfter(start + 1s, [&] { ran.push_back("1s"); });
  DispatchQueue::main().asyncAfter(start + 2s, [&] { ran.push_back("2s"); });
  DispatchQueue::main().asyncAfter(start + 1s, [&] { ran.push_back("1s again"); });
  DispatchQueue::main().asyncAfter(DispatchTime::distantFuture(), [&] { ran.push_back("never"); });
  DispatchQueue::main().async([&] { ran.push_back("now"); });

  // Only the plain async block is queued so far; the timed ones reach the main queue when the
  // clock gets to their deadlines.
  EXPECT_EQ(drainMainQueue(), 1u);
  clock.advance(999ms);
  EXPECT_EQ(drainMainQueue(), 0u);
  EXPECT_EQ(clock.now(), start + 999ms);
  // This brings the clock to exactly 1 second: a deadline counts as due when reached, not only
  // when passed, and the two blocks sharing it keep their submission order.
  clock.advance(1ms);
  EXPECT_EQ(drainMainQueue(), 2u);
  clock.advance(10.0);
  EXPECT_EQ(drainMainQueue(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "1s", "1s again", "2s", "3s"}));

  // A deadline that has already been reached is submitted at once.
  DispatchQueue::main().asyncAfter(clock.now(), [&] { ran.push_back("due"); });
  EXPECT_EQ(drainMainQueue(), 1u);
  EXPECT_EQ(ran.back(), "due");
}

TEST(AsyncAfter, ManualClockDeliversToOtherQueues) {
  ManualDispatchClock clock;
  DispatchQueue queue("after.manual");
  DispatchGroup group;
  std::atomic<bool> onQueue{false};
  group.enter();
  queue.asyncAfter(clock.now() + 50ms, [&] {
    onQueue = queue.isCurrent();
    group.leave();
  });
  // A deadline of now makes this a poll: the block must still be pending while the manual clock
  // stands still.
  EXPECT_EQ(group.wait(DispatchTime::now()), DispatchTimeoutResult::timedOut);
  clock.advance(50ms);
  EXPECT_EQ(group.wait(DispatchTime::now() + 10s), DispatchTimeoutResult::success);
  EXPECT_TRUE(onQueue);
}

}  // namespace
}  // namespace nimbrel

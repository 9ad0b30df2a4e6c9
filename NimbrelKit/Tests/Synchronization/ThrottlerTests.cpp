#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Dispatch/MainQueueDriver.h"
#include "Dispatch/ManualDispatchClock.h"
#include "Helpers/Synchronization/Throttler.h"

namespace nimbrel {
namespace {

// The throttler on the manual dispatch clock: time moves only when the test
// advances it, and the main queue runs only when the test drains it.
class ThrottlerTest : public ::testing::Test {
 protected:
  void SetUp() override { drainMainQueue(); }
  void advance(double seconds) {
    clock.advance(seconds);
    drainMainQueue();
  }
  std::function<void()> recording(int n) {
    return [this, n] { runs.push_back(n); };
  }

  ManualDispatchClock clock;
  std::vector<int> runs;
};

TEST_F(ThrottlerTest, DebounceRunsOnlyTheLastOfABurstAfterTheQuietInterval) {
  Throttler throttler(0.3, true);
  for (int i = 1; i <= 10; ++i) {
    throttler.throttle(recording(i));
    advance(0.1);
  }
  EXPECT_TRUE(runs.empty());
  advance(0.19);  // 0.29 s after the tenth request
  EXPECT_TRUE(runs.empty());
  advance(0.01);
  EXPECT_EQ(runs, (std::vector<int>{10}));
}

TEST_F(ThrottlerTest, ThrottleFirstRequestRunsOnTheNextTurnNotInside) {
  Throttler throttler(1.0);
  throttler.throttle(recording(1));
  EXPECT_TRUE(runs.empty());
  drainMainQueue();
  EXPECT_EQ(runs, (std::vector<int>{1}));
}

TEST_F(ThrottlerTest, ThrottleDelaysByTheFullIntervalInsideItAndNotAfterIt) {
  struct Case {
    const char* label;
    double sinceRun;       // request this long after the previous run
    double expectedDelay;  // it runs this long after the request
  };
  const Case cases[] = {
      {"half an interval later: the full interval, not the rest", 0.5, 1.0},
      {"exactly one interval later: still inside", 1.0, 1.0},
      {"two intervals later: at once", 2.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    runs.clear();
    Throttler throttler(1.0);
    throttler.throttle(recording(1));
    drainMainQueue();  // the first run
    advance(c.sinceRun);
    throttler.throttle(recording(2));
    drainMainQueue();
    if (c.expectedDelay == 0) {
      EXPECT_EQ(runs, (std::vector<int>{1, 2}));
      continue;
    }
    advance(c.expectedDelay - 0.001);
    EXPECT_EQ(runs, (std::vector<int>{1}));
    advance(0.001);
    EXPECT_EQ(runs, (std::vector<int>{1, 2}));
  }
}

TEST_F(ThrottlerTest, ThrottleCollapsesRequestsInsideTheIntervalIntoTheLast) {
  Throttler throttler(1.0);
  throttler.throttle(recording(1));
  drainMainQueue();
  advance(0.2);
  throttler.throttle(recording(2));
  advance(0.2);
  throttler.throttle(recording(3));
  advance(1.0);
  EXPECT_EQ(runs, (std::vector<int>{1, 3}));
}

TEST_F(ThrottlerTest, CancelAndDestructionDropThePendingBlock) {
  {
    Throttler throttler(0.3, true);
    throttler.throttle(recording(1));
    advance(0.1);
    throttler.cancel();
    advance(1.0);
    throttler.throttle(recording(2));
  }
  advance(1.0);
  EXPECT_TRUE(runs.empty());
}

TEST_F(ThrottlerTest, ThrottlerDestroyedByItsOwnBlockLetsTheBlockFinish) {
  // The work item holds the throttler weakly, so the block outlives it.
  auto throttler = std::make_unique<Throttler>(0.0);
  throttler->throttle([&] {
    throttler.reset();
    runs.push_back(1);
  });
  drainMainQueue();
  EXPECT_EQ(runs, (std::vector<int>{1}));
}

}  // namespace
}  // namespace nimbrel

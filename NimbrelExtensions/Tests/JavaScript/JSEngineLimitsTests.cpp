// The watchdog and heap limit of an engine, with limits small enough for a
// test, and the reports of uncaught errors (location, unhandled rejections).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NimbrelExtensions/Tests/JavaScript/JSTestSupport.h"

namespace nimbrel::testing {
namespace {

using namespace std::chrono_literals;

JSLimits smallLimits() {
  JSLimits limits;
  limits.executionTimeLimit = 200ms;
  limits.heapLimit = std::uint64_t{64} << 20;
  limits.heapCheckInterval = 0ms;
  return limits;
}

// A loop anywhere in a stretch of JavaScript ends it; the engine then stops
// for good and says why, and reports no exception for the stop itself.
TEST(JSEngineLimitsTest, RunawayStretchesAreEndedAndStopTheEngine) {
  struct Case {
    const char* name;
    const char* source;   // evaluated first
    const char* calling;  // then this global object's `run` is called, if set
  };
  const Case cases[] = {
      {"top level", "while (true) {}", nullptr},
      {"called function", "var F = {run: function () { while (true) {} }};", "F"},
      {"promise job",
       "var F = {run: function () { Promise.resolve().then(function () { for (var n = 0;; n++) {} "
       "}); }};",
       "F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogMark log;
    JSEngine engine(smallLimits());
    std::vector<JSErrorReport> reports;
    engine.setErrorHandler([&](const JSErrorReport& report) { reports.push_back(report); });
    const bool evaluated = engine.setSource(c.source, "test://loop.js");
    if (c.calling != nullptr) {
      EXPECT_TRUE(evaluated);
      engine.call(c.calling, "run", {}, [](const Result<Value>&) {});
    }
    const auto stop = engine.stop();
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->reason, JSStopReason::timeLimit);
    EXPECT_EQ(stop->message, "stopped: ran 0.2 s without yielding");
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(log.warnings().empty());
    // Later work does nothing.
    EXPECT_FALSE(engine.setSource("var later = 1;", "test://later.js"));
    EXPECT_FALSE(engine.call("Object", "keys", {Dictionary{}}, {}).has_value());
    engine.setAPIHandler([](ExtensionCall, JSCallback, JSCompletion) {});
  }
}

// A stop asked for from another thread ends a loop far from its time limit
// at the next watchdog tick, with the reason given.
TEST(JSEngineLimitsTest, AStopAskedForFromAnotherThreadEndsALoop) {
  JSLimits limits = smallLimits();
  limits.executionTimeLimit = 60s;
  JSEngine engine(limits);
  std::atomic<bool> stopping{false};
  std::thread stopper([&] {
    while (!stopping.load()) std::this_thread::yield();
    engine.requestStop(JSStopReason::connectionClosed, "stopped: its connection closed");
  });
  engine.setAPIHandler([&](ExtensionCall, JSCallback, JSCompletion) { stopping = true; });
  EXPECT_FALSE(
      engine.setSource("__NimbrelAPI__('debug', 'looping', {}); for (;;) {}", "test://loop.js"));
  stopper.join();
  ASSERT_TRUE(engine.stop().has_value());
  EXPECT_EQ(engine.stop()->reason, JSStopReason::connectionClosed);
  EXPECT_EQ(engine.stop()->message, "stopped: its connection closed");
}

TEST(JSEngineLimitsTest, WorkThatReturnsInTimeIsNotStopped) {
  JSEngine engine(smallLimits());
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(engine.setSource("var until = Date.now() + 60; while (Date.now() < until) {}",
                                 "test://busy.js"));
  }
  EXPECT_FALSE(engine.stop().has_value());
  EXPECT_TRUE(engine.checkHeap(true));
}

TEST(JSEngineLimitsTest, HeapOverTheLimitStopsTheEngine) {
  // Without returning: the watchdog ends the stretch at the time limit at
  // the latest.
  {
    JSEngine engine(smallLimits());
    engine.setSource("var keep = []; for (;;) keep.push('x'.repeat(1 << 20) + keep.length);",
                     "test://hog.js");
    ASSERT_TRUE(engine.stop().has_value());
  }
  // Returning between allocations: the owner's check finds it.
  {
    JSEngine engine(smallLimits());
    engine.setSource("var keep = [];", "test://hog.js");
    int rounds = 0;
    while (engine.checkHeap() && rounds < 1000) {
      engine.setSource("keep.push('y'.repeat(1 << 20) + keep.length);", "test://step.js");
      ++rounds;
    }
    ASSERT_TRUE(engine.stop().has_value());
    EXPECT_EQ(engine.stop()->reason, JSStopReason::heapLimit);
    EXPECT_LT(rounds, 1000);
  }
}

TEST(JSEngineLimitsTest, ErrorsAreReportedOnceWithTheirLocation) {
  struct Case {
    const char* name;
    const char* source;
    std::string description;  // first line of the report
  };
  const Case cases[] = {
      {"throw", "\n  throw new Error('boom');", "test://index.js:2:18: Error: boom"},
      {"syntax error", "var x = ;", "test://index.js:1: SyntaxError: Unexpected token ';'"},
      {"unhandled rejection", "\n\nPromise.reject(new TypeError('late'));",
       "test://index.js:3:29: Unhandled promise rejection: TypeError: late"},
      {"handled rejection", "Promise.reject(new Error('x')).catch(function () {});", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JSEngine engine;
    LogMark log;
    std::vector<std::string> reports;
    engine.setErrorHandler([&](const JSErrorReport& report) {
      const std::string text = report.description();
      reports.push_back(text.substr(0, text.find('\n')));
    });
    engine.setSource(c.source, "test://index.js");
    if (c.description.empty()) {
      EXPECT_TRUE(reports.empty());
      EXPECT_TRUE(log.warnings().empty());
    } else {
      EXPECT_EQ(reports, std::vector<std::string>{c.description});
      ASSERT_EQ(log.records().size(), 1u);
      EXPECT_EQ(log.records()[0].message.rfind("JavaScript exception: " + c.description, 0), 0u)
          << log.records()[0].message;
    }
  }
}

}  // namespace
}  // namespace nimbrel::testing

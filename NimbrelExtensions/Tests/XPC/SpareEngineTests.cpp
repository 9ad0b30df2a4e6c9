#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "NimbrelExtensions/Tests/XPC/XPCTestSupport.h"
#include "XPC/SpareEngine.h"

namespace nimbrel {
namespace {

using namespace std::chrono_literals;

// Each take hands over an engine of its own; the next is made on the
// trigger, not beside the start that took the last one. The engine works
// wherever it is used afterwards.
TEST(SpareEngineTest, EachTakeHandsOverAnEngineOfItsOwnAndTheTriggerMakesTheNext) {
  SpareEngine spare{JSLimits{}, std::nullopt, std::nullopt};
  ASSERT_TRUE(xpc_test::runMainUntil([&] { return spare.isReady(); }));
  PreparedEngine first = spare.take();
  EXPECT_FALSE(spare.isReady());
  const auto trigger = spare.nextTrigger();
  trigger();
  trigger();  // one under way: no second one beside it
  ASSERT_TRUE(xpc_test::runMainUntil([&] { return spare.isReady(); }));
  PreparedEngine second = spare.take();
  ASSERT_NE(first.engine, nullptr);
  ASSERT_NE(second.engine, nullptr);
  EXPECT_NE(first.engine.get(), second.engine.get());
  EXPECT_FALSE(first.evaluatedAPI.has_value());
  std::thread elsewhere([&] { EXPECT_TRUE(first.engine->setSource("var ready = 1;", "")); });
  elsewhere.join();
}

// Without a trigger the next engine is made after the latest delay; a
// trigger that outlives the spare does nothing.
TEST(SpareEngineTest, TheNextIsMadeAtTheLatestWithoutATrigger) {
  std::function<void()> trigger;
  {
    SpareEngine spare{JSLimits{}, std::nullopt, std::chrono::milliseconds(0)};
    trigger = spare.nextTrigger();
    EXPECT_NE(spare.take().engine, nullptr);
    ASSERT_TRUE(xpc_test::runMainUntil([&] { return spare.isReady(); }));
  }
  trigger();
}

// Taking faster than engines are made still gives an engine every time, and
// ending the spare while one is being made leaves nothing running.
TEST(SpareEngineTest, TakesFasterThanTheMakingAndAnEndDuringIt) {
  auto spare = std::make_unique<SpareEngine>(JSLimits{});
  for (int i = 0; i < 3; ++i) EXPECT_NE(spare->take().engine, nullptr);
  spare.reset();
}

// With a loader, the engine has run the API file (and its warm-up, which
// reports nothing) before it is taken; an API file that is missing or throws
// leaves a clean engine that has run nothing.
TEST(SpareEngineTest, EvaluatesTheAPIFileAheadOrHandsOverACleanEngine) {
  struct Case {
    const char* name;
    std::optional<std::string> apiFile;
    bool evaluated;
    std::size_t exceptions;
  };
  const Case cases[] = {
      {"runs", std::string("var marker = 1;"), true, 0},
      {"throws", std::string("var marker = 1; throw new Error(\"broken\");"), false, 1},
      {"missing", std::nullopt, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xpc_test::TestBundle bundle(c.apiFile);
    const std::size_t begin = xpc_test::recordCount();
    SpareEngine spare{JSLimits{}, bundle.loader()};
    PreparedEngine taken = spare.take();
    ASSERT_NE(taken.engine, nullptr);
    EXPECT_EQ(xpc_test::linesSince(begin, "JSExceptionReporting.cpp").size(), c.exceptions);
    ASSERT_EQ(taken.evaluatedAPI.has_value(), c.evaluated);
    if (c.evaluated) {
      EXPECT_EQ(taken.evaluatedAPI->content, *c.apiFile);
      EXPECT_EQ(taken.evaluatedAPI->url.path(), bundle.apiPath().string());
      EXPECT_TRUE(taken.engine->setSource("if (marker !== 1) throw 0;", ""));
    } else {
      EXPECT_TRUE(taken.engine->setSource("if (typeof marker !== \"undefined\") throw 0;", ""));
    }
  }
}

}  // namespace
}  // namespace nimbrel

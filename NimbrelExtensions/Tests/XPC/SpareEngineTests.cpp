#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "NimbrelExtensions/Tests/XPC/XPCTestSupport.h"
#include "XPC/SpareEngine.h"

namespace nimbrel {
namespace {

using namespace std::chrono_literals;

// Each take hands over an engine of its own and starts the next one; the
// engine works wherever it is used afterwards.
TEST(SpareEngineTest, EachTakeHandsOverAnEngineOfItsOwnAndTheNextIsMadeAhead) {
  SpareEngine spare{JSLimits{}};
  ASSERT_TRUE(xpc_test::runMainUntil([&] { return spare.isReady(); }));
  std::unique_ptr<JSEngine> first = spare.take();
  ASSERT_TRUE(xpc_test::runMainUntil([&] { return spare.isReady(); }));
  std::unique_ptr<JSEngine> second = spare.take();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first.get(), second.get());
  std::thread elsewhere([&] { EXPECT_TRUE(first->setSource("var ready = 1;", "")); });
  elsewhere.join();
}

// Taking faster than engines are made still gives an engine every time, and
// ending the spare while one is being made leaves nothing running.
TEST(SpareEngineTest, TakesFasterThanTheMakingAndAnEndDuringIt) {
  auto spare = std::make_unique<SpareEngine>(JSLimits{});
  for (int i = 0; i < 3; ++i) EXPECT_NE(spare->take(), nullptr);
  spare.reset();
}

}  // namespace
}  // namespace nimbrel

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Defaults/UserDefaults.h"
#include "Platform/Tests/Defaults/StoreTestSupport.h"

namespace nimbrel {
namespace {

using ::testing::ElementsAre;

class UserDefaultsObservers : public ::testing::Test {
 protected:
  std::unique_ptr<UserDefaults> openStore(const std::string& domain) {
    auto store = UserDefaults::open(domain, directory_.path());
    if (!store) {
      ADD_FAILURE() << store.error().description();
      return nullptr;
    }
    return std::move(store).value();
  }

  testing::ScratchDirectory directory_;
};

TEST_F(UserDefaultsObservers, HearChangesOfTheirKeyThroughAnyStoreOfTheDomain) {
  auto observed = openStore("com.example.a");
  auto other = openStore("com.example.a");
  auto otherDomain = openStore("com.example.b");
  std::vector<std::optional<Value>> told;
  std::vector<std::int64_t> readInside;
  auto token = observed->observe("level", [&](const std::optional<Value>& value) {
    told.push_back(value);
    // The change has committed and the store is free to use.
    readInside.push_back(observed->integer("level"));
  });

  ASSERT_TRUE(other->set("level", 2).ok());
  ASSERT_TRUE(other->set("unrelated", 3).ok());
  ASSERT_TRUE(otherDomain->set("level", 4).ok());
  ASSERT_TRUE(other->remove("level").ok());
  ASSERT_TRUE(other->remove("level").ok());  // already gone: no change
  ASSERT_TRUE(UserDefaults::inMemory("com.example.a")->set("level", 5).ok());
  EXPECT_THAT(told, ElementsAre(Value(2), std::nullopt, Value(5)));
  EXPECT_THAT(readInside, ElementsAre(2, 0, 0));

  token.reset();
  ASSERT_TRUE(other->set("level", 6).ok());
  EXPECT_EQ(told.size(), 3u);
}

TEST_F(UserDefaultsObservers, ATokenOutlivesItsStoreAndMayEndItselfInItsHandler) {
  std::unique_ptr<KeyObserver> token;
  int calls = 0;
  {
    auto store = openStore("com.example.a");
    token = store->observe("k", [&](const std::optional<Value>&) {
      ++calls;
      token.reset();
    });
  }
  auto writer = openStore("com.example.a");
  ASSERT_TRUE(writer->set("k", 1).ok());
  ASSERT_TRUE(writer->set("k", 2).ok());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(token, nullptr);
}

TEST_F(UserDefaultsObservers, AnEndedSubscriptionIsNeverCalledAgainWhileAnotherThreadWrites) {
  auto store = openStore("com.example.a");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (std::int64_t i = 0; !stop.load(); ++i) (void)store->set("k", i);
  });
  std::atomic<int> lateCalls{0};
  for (int round = 0; round < 100; ++round) {
    // Heap state the handler touches and that dies right after the token:
    // a call after the destructor returned is counted (and would be a use
    // after free under the address sanitizer).
    auto ended = std::make_unique<std::atomic<bool>>(false);
    std::atomic<int> calls{0};
    auto token = store->observe("k", [&lateCalls, &calls, flag = ended.get()](const auto&) {
      if (flag->load()) ++lateCalls;
      ++calls;
    });
    // Let the writer reach the handler at least once, so the token often
    // ends while a call is in flight.
    for (int spin = 0; spin < 1'000'000 && calls.load() == 0; ++spin) std::this_thread::yield();
    token.reset();
    ended->store(true);
  }
  stop.store(true);
  writer.join();
  EXPECT_EQ(lateCalls.load(), 0);
}

}  // namespace
}  // namespace nimbrel

/*
 * Checks when and where blocks observing a defaults key run, using in-memory stores. A change is
 * delivered on the chosen queue, or on the writing thread if none is given, and releasing the
 * observer ends delivery. To test release against deliveries already queued, a latch holds a
 * serial queue shut while the store is written, and an empty sync then waits until the queue has
 * worked through them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Defaults/UserDefaults.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "UserDefaults/UserDefaults+Additions.h"

namespace nimbrel {
namespace {

// Blocks a serial queue until `open` is called, so deliveries pile up behind
// it.
class QueueLatch {
 public:
  // The queued block uses this object, so the latch must be opened and the queue emptied before it
  // is destroyed.
  explicit QueueLatch(const DispatchQueue& queue) {
    queue.async([this] {
      std::unique_lock lock(mutex_);
      // The condition is tested before waiting, so an open() that comes before the block starts is
      // not missed.
      opened_.wait(lock, [this] { return open_; });
    });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(ObserveKey, BlocksRunOnTheChosenQueueWithTheStoreAndKey) {
  std::shared_ptr<UserDefaults> store = UserDefaults::inMemory("com.example.observe");
  int calls = 0;
  bool onMain = true;
  std::string seenKey;
  auto observer =
      observeKey(store, "fontSize", KeyValueObservingOptions{.initial = true},
                 DispatchQueue::main(), [&](UserDefaults& defaults, const std::string& key) {
                   ++calls;
                   onMain = onMain && DispatchQueue::main().isCurrent();
                   seenKey = key;
                   EXPECT_EQ(&defaults, store.get());
                 });
  ASSERT_TRUE(runMainQueueUntil([&] { return calls == 1; }, std::chrono::seconds(10)));
  ASSERT_TRUE(store->set("fontSize", 3).ok());
  ASSERT_TRUE(store->set("other", 3).ok());
  ASSERT_TRUE(store->remove("fontSize").ok());
  // One call for the initial option, one for the set and one for the removal; writing "other" adds
  // none.
  ASSERT_TRUE(runMainQueueUntil([&] { return calls == 3; }, std::chrono::seconds(10)));
  // Gives a surplus delivery the chance to run before the count is checked.
  drainMainQueue();
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(seenKey, "fontSize");
}

TEST(ObserveKey, AReleasedObserverSkipsDeliveriesAlreadyQueued) {
  std::shared_ptr<UserDefaults> store = UserDefaults::inMemory("com.example.observe");
  DispatchQueue queue("observe.tests");
  std::atomic<int> calls = 0;
  auto observer =
      observeKey(store, "fontSize", {}, queue, [&](UserDefaults&, const std::string&) { ++calls; });
  // Queued ahead of the writes, so their deliveries cannot start until open().
  QueueLatch latch(queue);
  ASSERT_TRUE(store->set("fontSize", 1).ok());
  observer.reset();
  ASSERT_TRUE(store->set("fontSize", 2).ok());
  latch.open();
  queue.sync([] {});
  EXPECT_EQ(calls.load(), 0);
}

TEST(ObserveKey, ABlockMayEndItsOwnObservation) {
  std::shared_ptr<UserDefaults> store = UserDefaults::inMemory("com.example.observe");
  DispatchQueue queue("observe.tests");
  std::mutex mutex;
  std::unique_ptr<KeyObserver> observer;
  int calls = 0;
  {
    // Held until observer is assigned. The block takes the same mutex, so it cannot reset the
    // pointer before it is set.
    std::lock_guard lock(mutex);
    observer = observeKey(store, "fontSize", {}, queue, [&](UserDefaults&, const std::string&) {
      std::lock_guard inner(mutex);
      ++calls;
      // Ends the observation from inside its own block; the delivery for the second write is
      // already queued and must be skipped.
      observer.reset();
    });
  }
  QueueLatch latch(queue);
  ASSERT_TRUE(store->set("fontSize", 1).ok());
  ASSERT_TRUE(store->set("fontSize", 2).ok());
  latch.open();
  queue.sync([] {});
  std::lock_guard lock(mutex);
  EXPECT_EQ(calls, 1);
}

TEST(ObserveKey, WithoutAQueueTheBlockRunsOnTheWritingThread) {
  std::shared_ptr<UserDefaults> store = UserDefaults::inMemory("com.example.observe");
  std::vector<std::string> keys;
  auto observer = observeKey(store, "fontSize", {},
                             [&](UserDefaults&, const std::string& key) { keys.push_back(key); });
  ASSERT_TRUE(store->set("fontSize", 1).ok());
  // No wait or lock is needed, since the block ran inside set() on this thread.
  EXPECT_EQ(keys, std::vector<std::string>{"fontSize"});
  observer.reset();
  ASSERT_TRUE(store->set("fontSize", 2).ok());
  EXPECT_EQ(keys.size(), 1u);
}

}  // namespace
}  // namespace nimbrel

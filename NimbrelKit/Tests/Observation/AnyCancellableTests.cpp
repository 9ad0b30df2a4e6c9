/*
 * Exercises a copyable cancellation token whose copies share one block. The block runs at most
 * once, either on the first cancel() through a copy or when the last copy goes away. The cases
 * wrap lambdas that count or signal, cancel them from one or several threads and then check the
 * count. The last case reaches the same behaviour through a shared task and its adapters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Observation/AnyCancellable.h"
#include "Observation/URLSessionTask+Cancellable.h"

namespace nimbrel {
namespace {

TEST(AnyCancellable, RunsItsBlockOnceAndOnDestructionOfTheLastCopy) {
  int runs = 0;
  {
    AnyCancellable token([&] { ++runs; });
    AnyCancellable copy = token;
    EXPECT_EQ(copy, token);
    token.cancel();
    copy.cancel();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(copy.isCancelled());
  }
  EXPECT_EQ(runs, 1);

  {
    AnyCancellable token([&] { ++runs; });
    { AnyCancellable copy = token; }
    EXPECT_EQ(runs, 1);  // a copy going does not cancel
  }
  EXPECT_EQ(runs, 2);  // the last one does
}

TEST(AnyCancellable, EqualityAndHashingAreByIdentity) {
  AnyCancellable a([] {});
  AnyCancellable b([] {});
  EXPECT_NE(a, b);
  // Four values go in, but the second a and the copy built from a equal the first one, so only a
  // and b remain.
  std::unordered_set<AnyCancellable> set{a, a, b, AnyCancellable(a)};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(AnyCancellable::empty(), AnyCancellable::empty());
  AnyCancellable::empty().cancel();
}

TEST(AnyCancellable, BlockMayCancelOrDropItsOwnToken) {
  auto holder = std::make_unique<AnyCancellable>();
  int runs = 0;
  *holder = AnyCancellable([&] {
    ++runs;
    holder->cancel();  // re-entrant: returns at once
    holder.reset();    // drops the last copy while the block runs
  });
  // The temporary copy lives until the end of this statement, so the object whose cancel() is
  // running outlives the holder that the block resets.
  AnyCancellable(*holder).cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(holder, nullptr);
}

// A second thread that cancels while the first is inside the block waits for
// it: when its `cancel()` returns, the block has finished.
TEST(AnyCancellable, ConcurrentCancelWaitsForTheRunningBlock) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool release = false;
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};
  AnyCancellable token([&] {
    runs.fetch_add(1);
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    finished.store(true);
  });
  std::thread first([&] { token.cancel(); });
  {
    std::unique_lock lock(mutex);
    // Wait until the block is running; otherwise the second thread could get there first and run
    // the block itself.
    changed.wait(lock, [&] { return entered; });
  }
  std::atomic<bool> secondReturned{false};
  std::thread second([&] {
    token.cancel();
    // The flag is set as the block's last step, so a cancel() that returned early would find it
    // still false.
    EXPECT_TRUE(finished.load());
    secondReturned.store(true);
  });
  {
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  }
  first.join();
  second.join();
  EXPECT_TRUE(secondReturned.load());
  EXPECT_EQ(runs.load(), 1);
}

TEST(AnyCancellable, ManyThreadsCancellingRunTheBlockOnce) {
  std::atomic<int> runs{0};
  AnyCancellable token([&] { runs.fetch_add(1); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([token]() mutable { token.cancel(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(runs.load(), 1);
}

TEST(AnyCancellable, URLSessionTaskIsCancelledThroughItsToken) {
  int cancels = 0;
  auto task = std::make_shared<URLSessionTask>([&] { ++cancels; });
  std::shared_ptr<Cancellable> asCancellable = std::make_shared<URLSessionTaskCancellable>(task);
  asCancellable->cancel();
  EXPECT_TRUE(task->isCancelled());

  // The token has no other copy, so leaving the inner scope cancels this task without an explicit
  // call and brings the count to 2.
  auto other = std::make_shared<URLSessionTask>([&] { ++cancels; });
  { AnyCancellable token = makeCancellable(other); }
  EXPECT_TRUE(other->isCancelled());
  EXPECT_EQ(cancels, 2);
}

}  // namespace
}  // namespace nimbrel

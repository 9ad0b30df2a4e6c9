/*
 * Pins down what a serial DispatchQueue promises: blocks run singly and in submission order, sync
 * returns the block's value, and queued work survives the loss of its handle. Blocks leave their
 * traces in a Recorder or in plain variables that only the queue touches, and a DispatchGroup, a
 * Latch or a final sync holds the test until they are done. That wait must come before the checks,
 * since the blocks refer to the test's locals. The last test expects the process to die when a
 * queue waits for itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Platform/Tests/Dispatch/Recorder.h"

namespace nimbrel {
namespace {

using testing::Latch;
using testing::Recorder;

TEST(SerialQueue, RunsBlocksOneAtATimeInSubmissionOrder) {
  DispatchQueue queue("serial.order");
  Recorder<int> order;
  std::atomic<int> inFlight{0};
  std::atomic<bool> overlapped{false};
  DispatchGroup group;
  constexpr int kBlocks = 2000;  // more than one drain burst
  for (int i = 0; i < kBlocks; ++i) {
    queue.async(group, [&, i] {
      // fetch_add returns the count before this block, so anything but 0 means another block was
      // still running.
      if (inFlight.fetch_add(1) != 0) overlapped = true;
      order.record(i);
      inFlight.fetch_sub(1);
    });
  }
  group.wait();
  std::vector<int> expected(kBlocks);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order.values(), expected);
  EXPECT_FALSE(overlapped);
}

// Only the order within one producer is promised; how the producers interleave is left open.
TEST(SerialQueue, KeepsEachProducersOrderWithManyProducers) {
  DispatchQueue queue("serial.producers");
  Recorder<std::pair<int, int>> order;
  DispatchGroup group;
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 500;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i)
        queue.async(group, [&, p, i] { order.record({p, i}); });
    });
  }
  // Joining first ensures that every block has entered the group. Waiting earlier could catch the
  // group empty between two submissions.
  for (auto& producer : producers) producer.join();
  group.wait();

  // Holds the next index due from each producer. The sequence {0,0}, {2,0}, {0,1} passes, while
  // {0,1} ahead of {0,0} fails.
  std::vector<int> next(kProducers, 0);
  for (auto [producer, index] : order.values()) {
    EXPECT_EQ(index, next[static_cast<std::size_t>(producer)]++) << "producer " << producer;
  }
  EXPECT_EQ(order.size(), static_cast<std::size_t>(kProducers * kPerProducer));
}

TEST(SerialQueue, SyncReturnsTheBlocksValue) {
  DispatchQueue queue("serial.values");
  EXPECT_EQ(queue.sync([] { return 42; }), 42);
  EXPECT_EQ(queue.sync([] { return std::string("text"); }), "text");
  // A move-only result shows that sync hands the value out without copying it.
  auto owned = queue.sync([] { return std::make_unique<int>(7); });
  ASSERT_TRUE(owned);
  EXPECT_EQ(*owned, 7);
  int touched = 0;
  queue.sync([&] { touched = 1; });
  EXPECT_EQ(touched, 1);
  const auto constBlock = [] { return 3; };
  EXPECT_EQ(queue.sync(constBlock), 3);
  int calls = 0;
  auto mutableBlock = [calls]() mutable { return ++calls; };
  EXPECT_EQ(queue.sync(mutableBlock), 1);
  EXPECT_EQ(queue.sync(mutableBlock), 2);  // ran on the caller's object, not a copy
}

TEST(SerialQueue, SyncWaitsForTheBlocksSubmittedBeforeIt) {
  DispatchQueue queue("serial.sync-after-async");
  int counter = 0;  // only touched on the queue
  for (int i = 0; i < 1000; ++i) queue.async([&] { ++counter; });
  EXPECT_EQ(queue.sync([&] { return counter; }), 1000);
}

TEST(SerialQueue, SyncFromManyThreadsIsSerialised) {
  DispatchQueue queue("serial.sync-threads");
  long counter = 0;  // a data race here would show under ThreadSanitizer
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        // Each thread submits 167 blocks with async and 333 with sync, 500 in all, so four threads
        // make 2000.
        if (i % 3 == 0) {
          queue.async([&] { ++counter; });
        } else {
          queue.sync([&] { ++counter; });
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Runs behind the async blocks still pending, so the count is complete and read on the queue.
  EXPECT_EQ(queue.sync([&] { return counter; }), 2000);
}

TEST(SerialQueue, KnowsWhenItIsCurrent) {
  DispatchQueue queue("serial.current");
  DispatchQueue other("serial.other");
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_EQ(DispatchQueue::currentLabel(), std::nullopt);

  // Returns what was seen from inside, because the answers change once the thread leaves the
  // queue.
  auto seen = queue.sync([&] {
    return std::tuple(queue.isCurrent(), DispatchQueue::currentLabel(), other.sync([&] {
      // Nested sync: both queues are being run by this thread.
      return std::tuple(other.isCurrent(), queue.isCurrent(), DispatchQueue::currentLabel());
    }));
  });
  EXPECT_TRUE(std::get<0>(seen));
  EXPECT_EQ(std::get<1>(seen), "serial.current");
  // The label names the innermost queue, while isCurrent() holds for the outer one too.
  EXPECT_EQ(std::get<2>(seen), std::tuple(true, true, std::optional<std::string>("serial.other")));

  Latch done(1);
  std::atomic<bool> currentInAsync{false};
  queue.async([&] {
    currentInAsync = queue.isCurrent() && !other.isCurrent();
    done.countDown();
  });
  ASSERT_TRUE(done.wait());
  EXPECT_TRUE(currentInAsync);
}

TEST(SerialQueue, PendingBlocksOutliveTheLastHandle) {
  Recorder<int> ran;
  DispatchGroup group;
  {
    DispatchQueue queue("serial.dropped");
    queue.async([] {});  // gets the queue draining while the handle goes away
    // These are probably still pending when the handle goes out of scope, so the queue's state has
    // to live on until they have run.
    for (int i = 0; i < 100; ++i) queue.async(group, [&ran, i] { ran.record(i); });
  }
  group.wait();
  std::vector<int> expected(100);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(ran.values(), expected);
}

TEST(SerialQueue, AcceptsMoveOnlyBlocks) {
  DispatchQueue queue("serial.move-only");
  auto value = std::make_unique<int>(5);
  int seen = 0;
  queue.async([value = std::move(value), &seen] { seen = *value; });
  // An empty sync serves as a barrier: once it returns, the block before it has run and the read
  // of seen is ordered after the write.
  queue.sync([] {});
  EXPECT_EQ(seen, 5);
}

TEST(SerialQueue, ABlockMayDropTheLastHandleDuringSync) {
  auto queue = std::make_unique<DispatchQueue>("serial.self-drop");
  // The block sets the pointer to null during the call, so the call goes through a reference taken
  // beforehand.
  const DispatchQueue& ref = *queue;
  ref.sync([&] { queue.reset(); });  // the queue must survive until sync returns
  EXPECT_EQ(queue, nullptr);
}

// Work handed between queues while the pool's threads run, spin or sleep:
// pauses of every length around the spinning time land hand-overs on each
// side of a thread going to sleep, and none may be left waiting.
TEST(SerialQueue, HandOversBetweenQueuesAreNeverLeftWaiting) {
  constexpr int kChains = 4;
  constexpr int kHops = 600;
  const std::chrono::microseconds pauses[] = {
      std::chrono::microseconds(0), std::chrono::microseconds(20), std::chrono::microseconds(90),
      std::chrono::microseconds(110), std::chrono::microseconds(400)};
  struct Chain {
    DispatchQueue queues[2] = {DispatchQueue("handover.a"), DispatchQueue("handover.b")};
    Recorder<int> hops;
  };
  std::vector<std::unique_ptr<Chain>> chains;
  DispatchGroup group;
  // Records its number, pauses, then submits the next hop to the chain's other queue, so even
  // numbers run on the first queue and odd ones on the second. It is a std::function so that the
  // lambda can call itself.
  std::function<void(Chain&, int)> hop = [&](Chain& chain, int number) {
    chain.hops.record(number);
    // Hop 599 is the last and balances the single enter() made for its chain.
    if (number + 1 == kHops) return group.leave();
    std::this_thread::sleep_for(pauses[number % std::size(pauses)]);
    // The number is copied because this call returns before the next hop runs; the chain is an
    // object that outlives it.
    chain.queues[(number + 1) % 2].async([&, number] { hop(chain, number + 1); });
  };
  for (int i = 0; i < kChains; ++i) {
    // Held by pointer, so a chain already running keeps its address when the vector grows.
    chains.push_back(std::make_unique<Chain>());
    group.enter();
    Chain& chain = *chains.back();
    chain.queues[0].async([&] { hop(chain, 0); });
  }
  // The pauses add up to about 74 milliseconds a chain, so running into 60 seconds means a
  // hand-over was lost.
  ASSERT_EQ(group.wait(DispatchTime::now() + std::chrono::seconds(60)),
            DispatchTimeoutResult::success);
  std::vector<int> expected(kHops);
  std::iota(expected.begin(), expected.end(), 0);
  for (const auto& chain : chains) EXPECT_EQ(chain->hops.values(), expected);
}

TEST(SerialQueueDeathTest, SyncOntoTheRunningQueueStops) {
  // This style starts the test program afresh for the dying statement, since a plain fork would
  // carry over none of the pool's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DispatchQueue queue("serial.reentrant");
  EXPECT_DEATH(queue.sync([&] { queue.sync([] {}); }), "would wait for itself");
  DispatchQueue outer("serial.outer");
  // The wait is indirect here: the same thread still runs the first queue underneath the second,
  // so looking only at the innermost queue would miss it.
  EXPECT_DEATH(queue.sync([&] { outer.sync([&] { queue.sync([] {}); }); }),
               "would wait for itself");
}

}  // namespace
}  // namespace nimbrel

/*
 * Exercises promises from the outside: delivery order, repeated stores, chaining with then and
 * always, wrapped completions, very long chains and racing threads. Many tests store a result
 * through resolve, reject or a completion and compare one trail of strings, into which the fixture
 * writes both observer calls and error reports, so their relative order can be checked. Where no
 * queue is named, results are read straight after the store, because delivery happens inside the
 * storing call. Where the main queue is named, the test has to run it before the body's result
 * appears.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "Foundation/Error.h"
#include "Helpers/ErrorReporting/ErrorReporting.h"
#include "Promise/Promise.h"

namespace nimbrel {
namespace {

using namespace std::chrono_literals;

Error testError(std::string message) { return GenericError("Test", 7, std::move(message)); }

// Records reports and observer calls in one trail, so their order shows.
class PromiseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reporting::setHandler([this](const Reporting::Kind& kind) {
      // Takes the same mutex as record(), so a report and an observer call on different threads
      // cannot corrupt the trail.
      std::lock_guard lock(mutex);
      const NimbrelError* error = kind.errorValue();
      // A kind that carries no error value is recorded as "?", so the null pointer is never
      // dereferenced.
      trail.push_back("report: " + (error ? error->localizedDescription() : std::string("?")));
    });
  }
  void TearDown() override {
    // The handler from SetUp captures this fixture. Replacing it with one that captures nothing
    // keeps a later report from writing into a destroyed trail.
    Reporting::setHandler([](const Reporting::Kind&) {});
  }
  void record(std::string entry) {
    std::lock_guard lock(mutex);
    trail.push_back(std::move(entry));
  }
  // Turns a result into trail text: a value of 4 becomes "4", and a failure with the message
  // "boom" becomes "error boom".
  static std::string describe(const Result<int>& result) {
    return result.ok() ? std::to_string(result.value())
                       : "error " + result.error().localizedDescription();
  }

  std::mutex mutex;
  std::vector<std::string> trail;
};

TEST_F(PromiseTest, ObserversRunInOrderOnceAndAreReleased) {
  Promise<int> promise;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weakToken = token;
  promise.addObserver([this, token](const Result<int>& r) { record("first " + describe(r)); });
  promise.addObserver([this](const Result<int>& r) { record("second " + describe(r)); });
  // With the local reference gone, the copy captured by the first observer is the sole owner, so
  // weakToken now tells whether that observer still exists.
  token.reset();
  EXPECT_FALSE(weakToken.expired());  // held while pending
  promise.resolve(4);
  EXPECT_TRUE(weakToken.expired());  // released after delivery
  // The promise is already complete, so this observer runs inside addObserver and its entry is in
  // the trail before the check below.
  promise.addObserver([this](const Result<int>& r) { record("late " + describe(r)); });
  EXPECT_EQ(trail, (std::vector<std::string>{"first 4", "second 4", "late 4"}));
}

TEST_F(PromiseTest, ObserverRegisteredDuringDeliveryRunsAtOnce) {
  Promise<int> promise;
  promise.addObserver([&](const Result<int>&) {
    record("outer");
    // The result must already be readable while delivery is under way. "inner 1" landing between
    // "outer" and "outer done" shows that the nested registration ran its observer at once instead
    // of queuing it behind the outer one.
    promise.addObserver([&](const Result<int>& r) { record("inner " + describe(r)); });
    record("outer done");
  });
  promise.resolve(1);
  EXPECT_EQ(trail, (std::vector<std::string>{"outer", "inner 1", "outer done"}));
}

TEST_F(PromiseTest, SecondStoreIsReportedAndSeenOnlyByLaterObservers) {
  // Each case builds a promise that has been stored to before it is returned; expected is the
  // whole trail, reports first, then the one late observer.
  struct Case {
    const char* label;
    std::function<Promise<int>()> make;
    std::vector<std::string> expected;
  };
  const std::string report = "report: Trying to set result of promise more than once";
  const std::vector<Case> cases = {
      {"resolve twice",
       [] {
         Promise<int> p;
         p.resolve(1);
         return p.resolve(2);
       },
       {report, "late 2"}},
      {"reject then resolve",
       [] {
         Promise<int> p;
         p.reject(testError("boom"));
         return p.resolve(3);
       },
       {report, "late 3"}},
      {"resolve then reject",
       [] {
         Promise<int> p;
         p.resolve(3);
         return p.reject(testError("late failure"));
       },
       {report, "late error late failure"}},
      {"initial value, then resolve: not a second store",
       [] { return Promise<int>(1).resolve(5); },
       {"late 5"}},
      {"wrap completion called twice",
       [] {
         return Promise<int>::wrap([](Promise<int>::Completion done) {
           done(Result<int>(1));
           done(Result<int>(6));
         });
       },
       {report, "late 6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared before make() runs, because the report of a second store is written while the
    // promise is being built.
    trail.clear();
    Promise<int> promise = c.make();
    // Registered after both stores, so it sees the replacement and not the first result:
    // resolve(1) followed by resolve(2) gives "late 2". A promise constructed with 1 and then
    // resolved with 5 gives "late 5" with no report.
    promise.addObserver([this](const Result<int>& r) { record("late " + describe(r)); });
    EXPECT_EQ(trail, c.expected);
  }
}

TEST_F(PromiseTest, SecondStoreIsReportedBeforeAnyObserverItReaches) {
  // An observer that stores again from inside the first delivery: the report
  // comes first, then the observers registered since run.
  Promise<int> promise;
  promise.addObserver([&](const Result<int>&) {
    // This store is nested in the delivery of 1. Its report is written before resolve(2) returns,
    // hence ahead of "first observer done", and the observer is not run again for the value 2.
    promise.resolve(2);
    record("first observer done");
  });
  promise.resolve(1);
  promise.addObserver([this](const Result<int>& r) { record("late " + describe(r)); });
  EXPECT_EQ(trail,
            (std::vector<std::string>{"report: Trying to set result of promise more than once",
                                      "first observer done", "late 2"}));
}

TEST_F(PromiseTest, ThenFormsAdaptTheirBodies) {
  // Reads a promise without waiting. An incomplete one fails the expectation and yields "pending",
  // so the empty optional is not dereferenced.
  auto value = [](const auto& promise) {
    auto result = promise.result();
    EXPECT_TRUE(result.has_value());
    return result ? describe(*result) : std::string("pending");
  };
  Promise<int> source(10);
  // The source already holds 10, so each body below runs inside then. A returned promise is
  // flattened: the outcome is a promise of 11, not a promise of a promise.
  EXPECT_EQ(value(source.then([](int v) { return Promise<int>(v + 1); })), "11");
  EXPECT_EQ(value(source.then([](int v) { return Result<int>(v + 2); })), "12");
  EXPECT_EQ(value(source.then([](int) { return Result<int>(testError("from result")); })),
            "error from result");
  EXPECT_EQ(value(source.then([](int v) { return v * 3; })), "30");
  // The body returns nothing but an error, which gives no value type to deduce, so int is spelled
  // out.
  EXPECT_EQ(value(source.then<int>([](int) { return testError("from body"); })), "error from body");
  // The body's error itself travels, not a copy of its text.
  auto failed = source.then<int>([](int) { return GenericError("Special", 42, "x"); });
  EXPECT_EQ(failed.result()->error().domain(), "Special");
  EXPECT_EQ(failed.result()->error().code(), 42);

  bool ran = false;
  // A body without a return value yields Promise<void>, whose own then takes a body without
  // parameters, as the next step does.
  Promise<void> done = source.then([&](int) { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(done.result().has_value() && done.result()->ok());
  auto text = done.then([] { return std::string("after void"); });
  EXPECT_EQ(*text.result()->operator->(), "after void");
}

TEST_F(PromiseTest, FailureSkipsBodiesAndQueuesUntilAlways) {
  Promise<int> source;
  bool bodyRan = false;
  // The always body returns text for either outcome, so end completes successfully even though the
  // source fails.
  auto end = source
                 .then(DispatchQueue::main(),
                       [&](int v) {
                         bodyRan = true;
                         return v;
                       })
                 .then([&](int v) {
                   bodyRan = true;
                   return v + 1;
                 })
                 .always([&](const Result<int>& r) { return "always saw " + describe(r); });
  source.reject(testError("offline"));
  // Complete at once: the failure did not wait for the main queue.
  ASSERT_TRUE(end.result().has_value());
  EXPECT_EQ(end.result()->value(), "always saw error offline");
  EXPECT_FALSE(bodyRan);
  // Zero confirms that the skipped body was not even submitted to the main queue.
  EXPECT_EQ(drainMainQueue(), 0u);
}

TEST_F(PromiseTest, ThenRunsInsideTheCallOnACompletePromiseAndOnTheQueueWhenGiven) {
  Promise<int> source(1);
  bool inline_ = false;
  (void)source.then([&](int) { inline_ = true; });
  EXPECT_TRUE(inline_);

  std::atomic<bool> onMain{false};
  auto hopped = source.then(DispatchQueue::main(), [&](int v) {
    onMain = DispatchQueue::main().isCurrent();
    return v + 1;
  });
  EXPECT_FALSE(hopped.result().has_value());  // submitted, not run
  // Runs the main queue on this thread until the body has stored its result; the ten seconds only
  // bound a failing run.
  EXPECT_TRUE(runMainQueueUntil([&] { return hopped.result().has_value(); }, 10s));
  EXPECT_TRUE(onMain.load());
  EXPECT_EQ(hopped.result()->value(), 2);
}

TEST_F(PromiseTest, AlwaysRunsForBothOutcomesOnTheDeliveringThread) {
  for (bool succeed : {true, false}) {
    SCOPED_TRACE(succeed ? "success" : "failure");
    Promise<int> source;
    // A plain variable is enough here: the storing thread writes it and this thread reads it only
    // after the join.
    std::thread::id ranOn;
    auto next = source.always([&](const Result<int>& r) {
      ranOn = std::this_thread::get_id();
      return r.ok() ? 1 : 2;
    });
    std::thread storer([&] { succeed ? source.resolve(0) : source.reject(testError("no")); });
    // Must be read before join(), after which the thread object no longer identifies a thread.
    const auto storerId = storer.get_id();
    storer.join();
    EXPECT_EQ(ranOn, storerId);
    EXPECT_EQ(next.result()->value(), succeed ? 1 : 2);
  }
  // The error form.
  auto failed = Promise<int>(1).always<int>([](const Result<int>&) { return testError("always"); });
  EXPECT_EQ(failed.result()->error().localizedDescription(), "always");
}

TEST_F(PromiseTest, WrapCompletesSynchronouslyOrLater) {
  auto now = Promise<std::string>::wrap(
      [](Promise<std::string>::Completion done) { done(Result<std::string>("now")); });
  ASSERT_TRUE(now.result().has_value());
  EXPECT_EQ(now.result()->value(), "now");

  // Lives outside the wrap body, so the completion can be called after wrap has returned.
  std::optional<Promise<int>::Completion> kept;
  // The body may take any parameter a Completion converts to, here an optional.
  auto later = Promise<int>::wrap([&](std::optional<Promise<int>::Completion> done) {
    ASSERT_TRUE(done.has_value());
    kept = std::move(done);
  });
  EXPECT_FALSE(later.result().has_value());
  (*kept)(Result<int>(testError("later")));
  EXPECT_EQ(later.result()->error().localizedDescription(), "later");
}

// A chain that completes synchronously runs all its bodies in order, however
// long it is, without growing the stack with its length.
TEST_F(PromiseTest, LongSynchronousChainDoesNotOverflowTheStack) {
  constexpr int kLinks = 200000;
  Promise<int> head;
  // Copies of a promise share one state, so resolving head later reaches the links built from
  // tail.
  Promise<int> tail = head;
  // Each body returns a promise of its own, so each link also goes through flattening. The count
  // starts at 0 and gains 1 per link, ending at 200000.
  for (int i = 0; i < kLinks; ++i) tail = tail.then([](int v) { return Promise<int>(v + 1); });
  head.resolve(0);
  ASSERT_TRUE(tail.result().has_value());
  EXPECT_EQ(tail.result()->value(), kLinks);
}

TEST_F(PromiseTest, PendingChainIsFreedWhenItsOwnerDropsIt) {
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> weak = sentinel;
  {
    Promise<int> head;
    Promise<int> tail = head;
    for (int i = 0; i < 200000; ++i) {
      // Each pending body owns a copy of sentinel, so a single link that leaks is enough to keep
      // it alive.
      tail = tail.then([sentinel](int v) { return v + *sentinel; });
    }
    auto wrapped = Promise<int>::wrap([&](Promise<int>::Completion done) {
      // A completion that is stored nowhere and never called.
      (void)done;
    });
    // From here only the bodies in the chain own the sentinel. It expires when the scope drops
    // head and tail, provided that all 200000 links are destroyed.
    sentinel.reset();
  }
  EXPECT_TRUE(weak.expired());
}

// Registration racing completion from another thread: every observer runs
// exactly once, whichever side wins.
TEST_F(PromiseTest, CompletionRacingRegistrationDeliversEachObserverOnce) {
  for (int round = 0; round < 50; ++round) {
    Promise<int> promise;
    std::atomic<int> calls{0};
    std::atomic<bool> go{false};
    std::thread registrar([&] {
      // Spins until both threads are ready, to bring the registrations and the store as close
      // together as possible.
      while (!go.load()) {
      }
      for (int i = 0; i < 100; ++i) {
        // The stored value is 1, so the sum counts deliveries: a lost observer gives less than 100
        // and a doubled one more.
        promise.addObserver([&](const Result<int>& r) { calls.fetch_add(r.value()); });
      }
    });
    go.store(true);
    promise.resolve(1);
    // After the join all registrations are done, and no observer can touch calls or promise once
    // the round ends.
    registrar.join();
    EXPECT_EQ(calls.load(), 100);
  }
}

}  // namespace
}  // namespace nimbrel

/*
 * Exercises the notification center from matching rules through to threading. An observer is
 * registered with an optional name, sender and queue, and lives as long as the token that
 * addObserver returns; post then calls matching observers at once, or later on their queue. Most
 * tests count calls through captured references, so the counters must outlive the tokens. The
 * queue test has to run the main queue itself before anything arrives, and the last test mixes
 * posting with registration on several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "Notifications/NotificationCenter.h"

namespace nimbrel {
namespace {

using namespace std::chrono_literals;

// Senders are matched by address; the values stored here are not read by the tests.
const int kSenderA = 0;
const int kSenderB = 1;

TEST(NotificationCenter, MatchesByNameAndSender) {
  struct Case {
    const char* label;
    std::optional<std::string> observedName;
    const void* observedObject;
    std::string postedName;
    const void* postedObject;
    bool delivered;
  };
  // A null observed object accepts any sender, including none, while a null posted object does not
  // satisfy an observer that asked for &kSenderA.
  const Case cases[] = {
      {"same name, any sender", "changed", nullptr, "changed", &kSenderA, true},
      {"same name, no sender", "changed", nullptr, "changed", nullptr, true},
      {"other name", "changed", nullptr, "closed", nullptr, false},
      {"name is case-sensitive", "changed", nullptr, "Changed", nullptr, false},
      {"any name", std::nullopt, nullptr, "closed", &kSenderB, true},
      {"same sender", "changed", &kSenderA, "changed", &kSenderA, true},
      {"other sender", "changed", &kSenderA, "changed", &kSenderB, false},
      {"sender wanted, none posted", "changed", &kSenderA, "changed", nullptr, false},
      {"any name, other sender", std::nullopt, &kSenderA, "x", &kSenderB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh center per case keeps one row's observer from hearing another row's post.
    NotificationCenter center;
    int calls = 0;
    // The token must be held in a named variable: a discarded one would end the observation before
    // the post.
    NotificationObserver token = center.addObserver(c.observedName, c.observedObject, std::nullopt,
                                                    [&](const Notification&) { ++calls; });
    center.post(c.postedName, c.postedObject);
    EXPECT_EQ(calls, c.delivered ? 1 : 0);
  }
}

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrderWithUserInfo) {
  NotificationCenter center;
  std::vector<std::string> trail;
  auto first = center.addObserver("changed", nullptr, std::nullopt, [&](const Notification& n) {
    // find returns something that is dereferenced unchecked, so this callback relies on the post
    // below carrying "count".
    trail.push_back("first " + n.name + " " + n.userInfo.find("count")->description());
  });
  auto second = center.addObserver("changed", nullptr, std::nullopt, [&](const Notification& n) {
    trail.push_back("second " + n.name);
  });
  center.post("changed", &kSenderA, Dictionary{{"count", Value(3)}});
  EXPECT_EQ(trail, (std::vector<std::string>{"first changed 3", "second changed"}));
}

TEST(NotificationCenter, DestroyingOrCancellingTheTokenEndsTheObservation) {
  NotificationCenter center;
  int calls = 0;
  {
    // The inner scope ends the observation through the token's destructor alone, with no call to
    // cancel.
    auto token =
        center.addObserver("n", nullptr, std::nullopt, [&](const Notification&) { ++calls; });
    EXPECT_TRUE(token.isActive());
    EXPECT_EQ(center.observerCount(), 1u);
  }
  EXPECT_EQ(center.observerCount(), 0u);
  center.post("n");
  EXPECT_EQ(calls, 0);

  auto token =
      center.addObserver("n", nullptr, std::nullopt, [&](const Notification&) { ++calls; });
  // Moving hands the observation over: the post still reaches the callback once, and destroying
  // the emptied token later must not matter.
  NotificationObserver moved = std::move(token);
  center.post("n");
  EXPECT_EQ(calls, 1);
  moved.cancel();
  // A second cancel must do nothing.
  moved.cancel();
  EXPECT_FALSE(moved.isActive());
  center.post("n");
  EXPECT_EQ(calls, 1);

  // Assigning over a live token ends its observation.
  auto replaced =
      center.addObserver("n", nullptr, std::nullopt, [&](const Notification&) { ++calls; });
  replaced = NotificationObserver();
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, CallbacksMayCancelThemselvesAndObserveDuringDelivery) {
  NotificationCenter center;
  // Both tokens are declared before the callback that captures them by reference, and after the
  // center, so they are destroyed before it.
  NotificationObserver self;
  NotificationObserver lateComer;
  int selfCalls = 0;
  int lateCalls = 0;
  self = center.addObserver("n", nullptr, std::nullopt, [&](const Notification&) {
    ++selfCalls;
    // The callback goes on using its captures after cancelling its own token, so the center has to
    // keep the callable alive until it returns.
    self.cancel();
    lateComer =
        center.addObserver("n", nullptr, std::nullopt, [&](const Notification&) { ++lateCalls; });
  });
  center.post("n");
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(lateCalls, 0);  // registered during that post
  // self is gone and lateComer is now registered, so the counts change places: selfCalls stays 1
  // and lateCalls becomes 1.
  center.post("n");
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(lateCalls, 1);
}

TEST(NotificationCenter, ObserverCancelledByAnEarlierOneInTheSamePostIsNotCalled) {
  NotificationCenter center;
  NotificationObserver second;
  int secondCalls = 0;
  auto first =
      center.addObserver("n", nullptr, std::nullopt, [&](const Notification&) { second.cancel(); });
  // Registered after first, so first runs earlier in the post and cancels this one before its
  // turn.
  second =
      center.addObserver("n", nullptr, std::nullopt, [&](const Notification&) { ++secondCalls; });
  center.post("n");
  EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, QueueDeliveryIsAsynchronousInOrderAndRespectsCancellation) {
  NotificationCenter center;
  std::vector<Value::Kind> kinds;
  std::vector<bool> onMain;
  auto token = center.addObserver("n", nullptr, DispatchQueue::main(), [&](const Notification& n) {
    kinds.push_back(n.userInfo.find("v")->kind());
    onMain.push_back(DispatchQueue::main().isCurrent());
  });
  center.post("n", nullptr, Dictionary{{"v", Value(1)}});
  center.post("n", nullptr, Dictionary{{"v", Value("two")}});
  // Nothing has run yet, because this thread has not given the main queue a turn since posting.
  EXPECT_TRUE(kinds.empty());
  // Runs queued work until both deliveries are in; the ten seconds bound the wait if one is lost.
  EXPECT_TRUE(runMainQueueUntil([&] { return kinds.size() == 2; }, 10s));
  EXPECT_EQ(kinds, (std::vector<Value::Kind>{Value::Kind::integer, Value::Kind::string}));
  EXPECT_EQ(onMain, (std::vector<bool>{true, true}));

  // A delivery already queued when the token goes is dropped.
  center.post("n", nullptr, Dictionary{{"v", Value(3)}});
  token.cancel();
  // Draining gives the queued delivery its chance to run, so an unchanged count means it was
  // dropped and is not merely late.
  drainMainQueue();
  EXPECT_EQ(kinds.size(), 2u);
}

TEST(NotificationCenter, TokenMayOutliveItsCenter) {
  NotificationObserver token;
  {
    NotificationCenter center;
    token = center.addObserver("n", nullptr, std::nullopt, [](const Notification&) {});
  }
  // The center is already destroyed here, so cancel must not reach into it.
  token.cancel();
  EXPECT_FALSE(token.isActive());
}

TEST(NotificationCenter, DefaultCenterIsShared) {
  int calls = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(
      "nimbrel.test.shared", nullptr, std::nullopt, [&](const Notification&) { ++calls; });
  NotificationCenter::defaultCenter().post("nimbrel.test.shared");
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
  EXPECT_EQ(calls, 1);
}

// Posting from two threads while a third keeps adding and dropping observers:
// the steady observer hears every post exactly once.
TEST(NotificationCenter, ConcurrentPostsAndRegistrations) {
  NotificationCenter center;
  std::atomic<int> steadyCalls{0};
  auto steady = center.addObserver("n", nullptr, std::nullopt,
                                   [&](const Notification&) { steadyCalls.fetch_add(1); });
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop.load()) {
      auto transient = center.addObserver("n", nullptr, std::nullopt, [](const Notification&) {});
      // transient is destroyed at the end of each pass, so registrations come and go while posts
      // are under way.
      std::this_thread::yield();
    }
  });
  constexpr int kPosts = 2000;
  auto poster = [&] {
    for (int i = 0; i < kPosts; ++i) center.post("n", nullptr, Dictionary{{"i", Value(i)}});
  };
  std::thread a(poster);
  std::thread b(poster);
  a.join();
  b.join();
  // Churning stops only after both posters have joined, so it overlaps all of the posting. Joining
  // it also destroys the last transient observer, which leaves steady as the one counted below.
  stop.store(true);
  churn.join();
  EXPECT_EQ(steadyCalls.load(), 2 * kPosts);
  EXPECT_EQ(center.observerCount(), 1u);
}

}  // namespace
}  // namespace nimbrel

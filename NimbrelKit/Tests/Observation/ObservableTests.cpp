/*
 * Exercises observable values, the views derived from them, two-way bindings and notification
 * subscriptions. Registering hands back a token, and the registration lasts only as long as that
 * token is held. A view made by property, element or firstWhere shares its state with the root: a
 * write through the view changes the root's value, and observers on either one are counted in a
 * single table. Where the order and number of calls matter, callbacks are recorded as (now,
 * before) pairs and compared as a whole list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Notifications/NotificationCenter.h"
#include "Observation/Binding.h"
#include "Observation/NotificationObservation.h"
#include "Observation/Observable.h"

namespace nimbrel {
namespace {

using Calls = std::vector<std::pair<int, int>>;

TEST(Observable, InitialCallsAtOnceChangeOnlyOnSetAndEverySetNotifies) {
  auto value = Observable<int>::make(1);
  Calls initial;
  Calls change;
  // An initial observer is called during registration with the current value in both places, {1,
  // 1}, and afterwards hears each set just as a change observer does.
  auto a = value->observe(ObserverNotification::initial,
                          [&](int now, int before) { initial.emplace_back(now, before); });
  auto b = value->observe(ObserverNotification::change,
                          [&](int now, int before) { change.emplace_back(now, before); });
  EXPECT_EQ(initial, (Calls{{1, 1}}));
  EXPECT_TRUE(change.empty());
  value->setValue(2);
  // Setting an equal value still notifies and gives {2, 2}; modify then counts as one set, from 2
  // to 7.
  value->setValue(2);
  value->modify([](int& v) { v += 5; });
  EXPECT_EQ(change, (Calls{{2, 1}, {2, 2}, {7, 2}}));
  EXPECT_EQ(initial, (Calls{{1, 1}, {2, 1}, {2, 2}, {7, 2}}));
}

TEST(Observable, DroppingOrCancellingTokensUnregisters) {
  auto value = Observable<int>::make(0);
  int calls = 0;
  {
    // The token dies with this scope, so the observer is already gone when 1 is set.
    auto token = value->observe(ObserverNotification::change, [&](int, int) { ++calls; });
  }
  value->setValue(1);
  EXPECT_EQ(calls, 0);
  auto token = value->observe(ObserverNotification::change, [&](int, int) { ++calls; });
  value->setValue(2);
  token.cancel();
  value->setValue(3);
  EXPECT_EQ(calls, 1);
}

TEST(Observable, ObserversAddedOrRemovedDuringASetDoNotChangeThatSet) {
  auto value = Observable<int>::make(0);
  std::vector<std::string> trail;
  AnyCancellable second;
  AnyCancellable late;
  auto first = value->observe(ObserverNotification::change, [&](int now, int) {
    trail.push_back("first " + std::to_string(now));
    // Registers another observer while a notification is under way. If it joined the current
    // round, the trail would also hold "late 1".
    late = value->observe(ObserverNotification::change,
                          [&](int v, int) { trail.push_back("late " + std::to_string(v)); });
  });
  second = value->observe(ObserverNotification::change,
                          [&](int now, int) { trail.push_back("second " + std::to_string(now)); });
  value->setValue(1);
  EXPECT_EQ(trail, (std::vector<std::string>{"first 1", "second 1"}));
}

TEST(Observable, CountHandlerFollowsTheFamilysObservers) {
  auto root = Observable<std::vector<int>>::make({1, 2});
  auto element = root->element(0);
  std::vector<std::size_t> counts;
  root->setObserversCountChangeHandler([&](std::size_t n) { counts.push_back(n); });
  EXPECT_TRUE(counts.empty());  // not told at installation
  // Both registrations count in one table although b is made on the view, so the handler reports
  // 1, then 2, and 1 again once a is cancelled.
  auto a = root->observe(ObserverNotification::change, [](const auto&, const auto&) {});
  auto b = element->observe(ObserverNotification::change, [](int, int) {});
  a.cancel();
  element->removeAllObservers();  // a view empties the root's table
  b.cancel();                     // removes nothing, still reports the size
  EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 1, 0, 0}));

  // Clearing the handler on the object leaves the family's in place.
  root->setObserversCountChangeHandler(nullptr);
  auto c = root->observe(ObserverNotification::change, [](const auto&, const auto&) {});
  // The table was empty before c, so the count is 1. The previous entry was 0, which shows that
  // the handler did fire again.
  EXPECT_EQ(counts.back(), 1u);
}

// The root value for the property cases; the defaulted equality lets whole points be compared.
struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

TEST(Observable, PropertyViewReadsWritesAndObservesThroughTheRoot) {
  auto point = Observable<Point>::make({1, 2});
  auto x = point->property(&Point::x);
  // A computed property made of a getter and a setter. Writing s keeps x and puts the difference
  // into y: 10 with x at 5 gives y = 5.
  auto sum = point->property<int>([](const Point& p) { return p.x + p.y; },
                                  [](Point& p, int s) { p.y = s - p.x; });
  Calls xCalls;
  auto token = x->observe(ObserverNotification::change,
                          [&](int now, int before) { xCalls.emplace_back(now, before); });
  EXPECT_EQ(x->value(), 1);
  x->setValue(5);
  EXPECT_EQ(point->value(), (Point{5, 2}));
  sum->setValue(10);
  EXPECT_EQ(point->value(), (Point{5, 5}));
  // Also told when y changed and x did not.
  EXPECT_EQ(xCalls, (Calls{{5, 1}, {5, 5}}));
}

TEST(Observable, ElementAndFirstMatchViews) {
  auto list = Observable<std::vector<int>>::make({1, 2, 3});
  auto second = list->element(1);
  // The match is looked up on each access, not fixed to an index, so the view can move to another
  // element or lose its value as the list changes.
  auto firstEven = list->firstWhere([](int v) { return v % 2 == 0; });
  Calls elementCalls;
  // Both sides are optional because the view has no value while nothing in the list matches.
  std::vector<std::pair<std::optional<int>, std::optional<int>>> matchCalls;
  auto t1 = second->observe(ObserverNotification::change,
                            [&](int now, int before) { elementCalls.emplace_back(now, before); });
  auto t2 = firstEven->observe(ObserverNotification::change,
                               [&](std::optional<int> now, std::optional<int> before) {
                                 matchCalls.emplace_back(now, before);
                               });
  EXPECT_EQ(second->value(), 2);
  EXPECT_EQ(firstEven->value(), 2);
  second->setValue(20);
  EXPECT_EQ(list->value(), (std::vector<int>{1, 20, 3}));
  firstEven->setValue(7);  // replaces the first even element, 20
  EXPECT_EQ(list->value(), (std::vector<int>{1, 7, 3}));
  // 7 is odd, so {1, 7, 3} has no even element left and the view reads as absent.
  EXPECT_EQ(firstEven->value(), std::nullopt);
  // The element view also hears the write made through firstEven, because both change the same
  // root.
  EXPECT_EQ(elementCalls, (Calls{{20, 2}, {7, 20}}));

  // No element matches, or an absent value: nothing changes, nobody hears.
  const auto before = matchCalls.size();
  firstEven->setValue(8);
  firstEven->setValue(std::nullopt);
  EXPECT_EQ(list->value(), (std::vector<int>{1, 7, 3}));
  EXPECT_EQ(matchCalls.size(), before);
}

TEST(ObservableDeathTest, ElementIndexOutsideTheCollectionStopsTheProcess) {
  auto list = Observable<std::vector<int>>::make({1});
  // An index past the end is accepted when the view is made; the bounds check comes when the value
  // is read.
  auto view = list->element(3);
  EXPECT_DEATH((void)view->value(), "index out of range");
}

TEST(Observable, TokensAndViewsOutliveTheObservable) {
  // Declared outside the inner scope so that both are still held after the root handle is
  // destroyed.
  std::shared_ptr<Observable<int>> view;
  AnyCancellable token;
  {
    auto root = Observable<Point>::make({1, 2});
    view = root->property(&Point::y);
    token = root->observe(ObserverNotification::change, [](const Point&, const Point&) {});
  }
  view->setValue(9);  // the family's state lives on through the view
  EXPECT_EQ(view->value(), 9);
  token.cancel();
}

TEST(Binding, RightTakesLeftsValueAndChangesFlowBothWaysWithoutEcho) {
  auto a = Observable<int>::make(1);
  auto b = Observable<int>::make(2);
  Calls aSets;
  Calls bSets;
  // The recorders are registered before the binding, so they also catch the write it makes at
  // setup, which takes b from 2 to 1.
  auto ta = a->observe(ObserverNotification::change,
                       [&](int now, int before) { aSets.emplace_back(now, before); });
  auto tb = b->observe(ObserverNotification::change,
                       [&](int now, int before) { bSets.emplace_back(now, before); });
  auto binding = bindTwoWay(a, b);
  EXPECT_EQ(b->value(), 1);
  b->setValue(3);
  EXPECT_EQ(a->value(), 3);
  a->setValue(4);
  EXPECT_EQ(b->value(), 4);
  EXPECT_EQ(bSets, (Calls{{1, 2}, {3, 1}, {4, 3}}));  // no echo of 3 into b
  EXPECT_EQ(aSets, (Calls{{3, 1}, {4, 3}}));

  // Assigning an empty array drops both tokens and with them the binding, so b stays at 4 when a
  // becomes 5.
  binding = {};
  a->setValue(5);
  EXPECT_EQ(b->value(), 4);
}

TEST(Binding, HoldsEachSideWeakly) {
  auto a = Observable<int>::make(1);
  std::weak_ptr<Observable<int>> weakB;
  std::array<AnyCancellable, 2> binding;
  {
    auto b = Observable<int>::make(2);
    // Watches b without keeping it alive. The pointer could not expire if the binding's callbacks
    // held a strong reference to b.
    weakB = b;
    binding = bindTwoWay(a, b);
  }
  EXPECT_TRUE(weakB.expired());
  a->setValue(3);  // the other side is gone: nothing to write into
  EXPECT_EQ(a->value(), 3);
}

TEST(ObserveNotification, DeliversEachNameUntilTheTokenGoes) {
  std::vector<std::string> names;
  int sender = 0;
  // One token covers both names. The address of sender acts as the filter, so a post that carries
  // another pointer is not delivered.
  auto token = observeNotifications({"obs.one", "obs.two"}, &sender,
                                    [&](const Notification& n) { names.push_back(n.name); });
  auto& center = NotificationCenter::defaultCenter();
  center.post("obs.one", &sender);
  center.post("obs.two", &sender);
  center.post("obs.two", nullptr);  // another sender
  center.post("obs.three", &sender);
  EXPECT_EQ(names, (std::vector<std::string>{"obs.one", "obs.two"}));
  // Overwriting the token with an empty one drops the only copy and ends the subscription, so the
  // next post adds no name.
  token = AnyCancellable();
  center.post("obs.one", &sender);
  EXPECT_EQ(names.size(), 2u);

  auto single = observeNotification("obs.single", nullptr,
                                    [&](const Notification& n) { names.push_back(n.name); });
  center.post("obs.single");
  EXPECT_EQ(names.back(), "obs.single");
}

}  // namespace
}  // namespace nimbrel

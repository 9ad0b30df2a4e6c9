#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>
#include <vector>

#include "Foundation/Precondition.h"
#include "Observation/AnyCancellable.h"
#include "Observation/ObserverNotification.h"

namespace nimbrel {

template <class T>
class Observable;

namespace observation_detail {

// What a family of observables (a root and the views derived from it) shares:
// the root's observers by registration number and the count callback. Tokens
// hold it, not the observable, so they may outlive the family.
template <class Root>
struct ObserverTable {
  using Observer = std::function<void(const Root&, const Root&)>;
  std::map<std::uint64_t, std::shared_ptr<const Observer>> observers;
  std::uint64_t nextNumber = 0;
  std::function<void(std::size_t)> countHandler;

  void reportCount() const {
    if (countHandler) countHandler(observers.size());
  }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace observation_detail

// A box around a value whose observers hear of every change. Made as a root
// with `make`/`std::make_shared`, or derived from another observable as a
// view of one property, one element or the first matching element of its
// value; a root and all views derived from it share one observer table.
//
// An observer is called with (new value, previous value). Every set notifies,
// also when the value did not change; views notify on every change of the
// root, also when their part stayed the same.
//
// Not synchronised: a family is used from one thread at a time (its value
// set, its observers registered and cancelled, its tokens dropped), and its
// observers run on that thread inside the setter. Views and tokens keep the
// shared state alive; a token cancelled after the family is gone does
// nothing harmful.
template <class T>
class Observable {
  struct Key {};

 public:
  using Observer = std::function<void(const T& newValue, const T& oldValue)>;
  using CountHandler = std::function<void(std::size_t)>;

  // A root observable holding `value`.
  explicit Observable(T value) : Observable(makeRoot(std::move(value)), Key{}) {}
  static std::shared_ptr<Observable> make(T value) {
    return std::make_shared<Observable>(std::move(value));
  }

  T value() const { return core_->get(); }
  // Stores `value` (through the root, for a view) and notifies.
  void setValue(T value) { core_->set(std::move(value)); }
  // Reads the value, lets `change` modify a copy, then sets it.
  template <class F>
  void modify(F&& change) {
    T copy = value();
    std::forward<F>(change)(copy);
    setValue(std::move(copy));
  }

  // Told the family's observer count whenever it changes (not when
  // installed). Installing a handler replaces the family's current one;
  // clearing it here only forgets it in this object, the family keeps it.
  const CountHandler& observersCountChangeHandler() const { return countHandler_; }
  void setObserversCountChangeHandler(CountHandler handler) {
    countHandler_ = std::move(handler);
    if (countHandler_) core_->installCountHandler(countHandler_);
  }

  // Registers `observer` until the returned token is cancelled or dropped.
  // With `initial` it is also called at once with (current, current).
  [[nodiscard]] AnyCancellable observe(ObserverNotification notification, Observer observer) {
    return core_->observe(notification, std::move(observer));
  }

  // Removes every observer of the whole family; their tokens stay valid and
  // remove nothing when cancelled.
  void removeAllObservers() { core_->removeAll(); }

  // The view of one property, through a member pointer.
  template <class U, class Whole = T>
  requires std::is_class_v<Whole> std::shared_ptr<Observable<U>> property(U Whole::*member) {
    return property<U>([member](const T& whole) -> U { return whole.*member; },
                       [member](T& whole, U part) { whole.*member = std::move(part); });
  }
  // The view of one property, through a getter and a setter that writes the
  // part into a copy of the whole.
  template <class U>
  std::shared_ptr<Observable<U>> property(std::function<U(const T&)> get,
                                          std::function<void(T&, U)> set) {
    auto parent = core_;
    auto core = std::make_shared<typename Observable<U>::Core>();
    core->get = [parent, get] { return get(parent->get()); };
    core->set = [parent, set](U part) {
      T whole = parent->get();
      set(whole, std::move(part));
      parent->set(std::move(whole));
    };
    core->observe = [parent, get](ObserverNotification notification,
                                  typename Observable<U>::Observer observer) {
      return parent->observe(notification,
                             [get, observer = std::move(observer)](const T& now, const T& before) {
                               observer(get(now), get(before));
                             });
    };
    core->removeAll = parent->removeAll;
    core->installCountHandler = parent->installCountHandler;
    return std::make_shared<Observable<U>>(std::move(core), typename Observable<U>::Key{});
  }

  // The view of the element at `index` of a random-access collection. An
  // index outside the collection, when the view is read, written or
  // notified, is a programming error and stops the process.
  auto element(std::size_t index) requires std::ranges::random_access_range<T> {
    using Element = std::ranges::range_value_t<T>;
    auto at = [index](auto& whole) -> auto& {
      precondition(index < static_cast<std::size_t>(std::ranges::size(whole)),
                   "Observable element index out of range");
      return *(std::ranges::begin(whole) + static_cast<std::ptrdiff_t>(index));
    };
    return property<Element>([at](const T& whole) -> Element { return at(whole); },
                             [at](T& whole, Element part) { at(whole) = std::move(part); });
  }

  // The view of the first element satisfying `predicate`, absent when none
  // does. Writing an absent value, or any value while no element matches,
  // changes nothing and notifies nobody.
  template <class Predicate>
  auto firstWhere(Predicate predicate) requires std::ranges::random_access_range<T> {
    using Element = std::ranges::range_value_t<T>;
    auto find = [predicate](auto& whole) { return std::ranges::find_if(whole, predicate); };
    auto parent = core_;
    auto core = std::make_shared<typename Observable<std::optional<Element>>::Core>();
    auto project = [find](const T& whole) -> std::optional<Element> {
      auto found = find(whole);
      if (found == std::ranges::end(whole)) return std::nullopt;
      return *found;
    };
    core->get = [parent, project] { return project(parent->get()); };
    core->set = [parent, find](std::optional<Element> part) {
      if (!part) return;
      T whole = parent->get();
      auto found = find(whole);
      if (found == std::ranges::end(whole)) return;
      *found = std::move(*part);
      parent->set(std::move(whole));
    };
    core->observe = [parent, project](
                        ObserverNotification notification,
                        typename Observable<std::optional<Element>>::Observer observer) {
      return parent->observe(
          notification, [project, observer = std::move(observer)](const T& now, const T& before) {
            observer(project(now), project(before));
          });
    };
    core->removeAll = parent->removeAll;
    core->installCountHandler = parent->installCountHandler;
    return std::make_shared<Observable<std::optional<Element>>>(
        std::move(core), typename Observable<std::optional<Element>>::Key{});
  }

  // The callbacks an observable is made of; a view's are built on its
  // parent's. Public only so that views of other value types can be made.
  struct Core {
    std::function<T()> get;
    std::function<void(T)> set;
    std::function<AnyCancellable(ObserverNotification, Observer)> observe;
    std::function<void()> removeAll;
    std::function<void(CountHandler)> installCountHandler;
  };
  Observable(std::shared_ptr<const Core> core, Key) : core_(std::move(core)) {}

 private:
  template <class>
  friend class Observable;

  static std::shared_ptr<const Core> makeRoot(T initial) {
    using Table = observation_detail::ObserverTable<T>;
    auto cell = std::make_shared<T>(std::move(initial));
    auto table = std::make_shared<Table>();
    auto core = std::make_shared<Core>();
    core->get = [cell] { return *cell; };
    core->set = [cell, table](T value) {
      T old = std::exchange(*cell, value);
      // A snapshot: observers added or removed meanwhile do not change who
      // hears of this set.
      std::vector<std::shared_ptr<const typename Table::Observer>> snapshot;
      snapshot.reserve(table->observers.size());
      for (const auto& entry : table->observers) snapshot.push_back(entry.second);
      for (const auto& observer : snapshot) (*observer)(value, old);
    };
    core->observe = [cell, table](ObserverNotification notification, Observer observer) {
      const std::uint64_t number = table->nextNumber++;
      auto stored = std::make_shared<const Observer>(std::move(observer));
      table->observers.emplace(number, stored);
      if (notification == ObserverNotification::initial) {
        const T current = *cell;
        (*stored)(current, current);
      }
      table->reportCount();
      return AnyCancellable([table, number] {
        table->observers.erase(number);
        table->reportCount();
      });
    };
    core->removeAll = [table] {
      table->observers.clear();
      table->reportCount();
    };
    core->installCountHandler = [table](CountHandler handler) {
      table->countHandler = std::move(handler);
    };
    return core;
  }

  std::shared_ptr<const Core> core_;
  CountHandler countHandler_;
};

}  // namespace nimbrel

#pragma once

#include <array>
#include <memory>

#include "Observation/AnyCancellable.h"
#include "Observation/Observable.h"

namespace nimbrel {

// Binds two observables both ways: `right` takes `left`'s value at once, and
// from then on a set of either is written into the other, without echo (the
// write into the other side does not come back). Each side holds the other
// weakly, so a binding keeps neither alive. Returns the two tokens, `left`'s
// first; cancelling or dropping both ends the binding. Same thread rules as
// `Observable`.
template <class T>
[[nodiscard]] std::array<AnyCancellable, 2> bindTwoWay(
    const std::shared_ptr<Observable<T>>& left, const std::shared_ptr<Observable<T>>& right) {
  auto updating = std::make_shared<bool>(false);
  auto mirror = [updating](std::weak_ptr<Observable<T>> target) {
    return [updating, target = std::move(target)](const T& now, const T&) {
      if (*updating) return;
      *updating = true;
      if (auto other = target.lock()) other->setValue(now);
      *updating = false;
    };
  };
  AnyCancellable leftToken = left->observe(ObserverNotification::initial, mirror(right));
  AnyCancellable rightToken = right->observe(ObserverNotification::change, mirror(left));
  return {std::move(leftToken), std::move(rightToken)};
}

}  // namespace nimbrel

#pragma once

#include <functional>
#include <optional>
#include <type_traits>

#include "Foundation/Result.h"

namespace nimbrel {

// Calls `body` with the wrapped value when there is one. When `body` returns
// a Result<void>, that result is returned (success when there was no value),
// so its failure passes through; otherwise nothing is returned.
template <class T, class Body>
auto ifValue(const std::optional<T>& optional, Body&& body) {
  using Answer = std::invoke_result_t<Body, const T&>;
  if constexpr (std::is_same_v<Answer, Result<void>>) {
    if (!optional) return success();
    return std::invoke(std::forward<Body>(body), *optional);
  } else {
    if (optional) std::invoke(std::forward<Body>(body), *optional);
  }
}

// As `ifValue`, but only when the wrapped collection is not empty.
template <class T, class Body>
auto ifNonEmptyValue(const std::optional<T>& optional, Body&& body) {
  using Answer = std::invoke_result_t<Body, const T&>;
  if constexpr (std::is_same_v<Answer, Result<void>>) {
    if (!optional || std::empty(*optional)) return success();
    return std::invoke(std::forward<Body>(body), *optional);
  } else {
    if (optional && !std::empty(*optional)) std::invoke(std::forward<Body>(body), *optional);
  }
}

}  // namespace nimbrel

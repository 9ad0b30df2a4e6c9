#pragma once

#include <functional>
#include <utility>

#include "Foundation/Result.h"

namespace nimbrel {

// Calls `body` with the error when `result` is a failure; nothing for a
// success.
template <class T, class Body>
void ifFailure(const Result<T>& result, Body&& body) {
  if (!result.ok()) std::invoke(std::forward<Body>(body), result.error());
}

}  // namespace nimbrel

#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace nimbrel {

// A value computed on first read and kept until reset. A block that yields
// nothing leaves the cache empty, so the next read tries again. A plain
// value without locking: one thread at a time.
template <class T>
class Cached {
 public:
  explicit Cached(std::function<std::optional<T>()> block) : block_(std::move(block)) {}

  // The cached value, computing it first when the cache is empty.
  const std::optional<T>& value() {
    if (!value_) value_ = block_();
    return value_;
  }
  // Stores `value` directly; an empty one empties the cache.
  void setValue(std::optional<T> value) { value_ = std::move(value); }
  // Empties the cache; the next read computes again.
  void reset() { value_.reset(); }

 private:
  std::optional<T> value_;
  std::function<std::optional<T>()> block_;
};

}  // namespace nimbrel

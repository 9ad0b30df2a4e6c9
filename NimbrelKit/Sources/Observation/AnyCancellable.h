#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "Observation/Cancellable.h"

namespace nimbrel {

// The token that ends a subscription. A reference: copies share one token,
// compare equal and hash alike; when the last copy goes, the token cancels.
//
// `cancel()` runs the cancel block at most once, however often and from
// however many threads it is called; a caller that arrives while another
// thread is running the block waits until it has finished. The block may
// cancel (or drop) its own token: that inner call returns at once instead
// of waiting for itself.
class AnyCancellable final : public Cancellable {
 public:
  // A token without a block; cancelling it does nothing.
  AnyCancellable() = default;
  // A token whose cancelling runs `cancelBlock` (an empty function is
  // allowed and does nothing).
  explicit AnyCancellable(std::function<void()> cancelBlock);
  // A token whose cancelling cancels `cancellable`; keeps it alive until then.
  explicit AnyCancellable(std::shared_ptr<Cancellable> cancellable);

  AnyCancellable(const AnyCancellable&) = default;
  AnyCancellable& operator=(const AnyCancellable&) = default;
  AnyCancellable(AnyCancellable&&) noexcept = default;
  AnyCancellable& operator=(AnyCancellable&&) noexcept = default;
  ~AnyCancellable() override = default;

  // A copy of one shared token whose block does nothing.
  static AnyCancellable empty();

  void cancel() override;
  // True once the block has run (or for a token without one).
  bool isCancelled() const;

  friend bool operator==(const AnyCancellable& lhs, const AnyCancellable& rhs) {
    return lhs.state_ == rhs.state_;
  }
  // Identity hash, for sets of tokens.
  std::size_t hashValue() const { return std::hash<const void*>()(state_.get()); }

 private:
  class State;
  std::shared_ptr<State> state_;
};

}  // namespace nimbrel

template <>
struct std::hash<nimbrel::AnyCancellable> {
  std::size_t operator()(const nimbrel::AnyCancellable& token) const { return token.hashValue(); }
};

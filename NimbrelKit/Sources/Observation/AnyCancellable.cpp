#include "Observation/AnyCancellable.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace nimbrel {

class AnyCancellable::State {
 public:
  explicit State(std::function<void()> block) : block_(std::move(block)) {}
  ~State() { cancel(); }

  void cancel() {
    std::unique_lock lock(mutex_);
    switch (phase_) {
      case Phase::done:
        return;
      case Phase::running:
        // The block cancelling its own token would otherwise wait for itself.
        if (runner_ == std::this_thread::get_id()) return;
        finished_.wait(lock, [this] { return phase_ == Phase::done; });
        return;
      case Phase::pending:
        break;
    }
    phase_ = Phase::running;
    runner_ = std::this_thread::get_id();
    std::function<void()> block = std::move(block_);
    block_ = nullptr;
    lock.unlock();
    if (block) block();
    // Released before the others are woken, so what it captured is gone by
    // the time any `cancel()` returns.
    block = nullptr;
    lock.lock();
    phase_ = Phase::done;
    finished_.notify_all();
  }

  bool isDone() const {
    std::lock_guard lock(mutex_);
    return phase_ == Phase::done;
  }

 private:
  enum class Phase { pending, running, done };

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  Phase phase_ = Phase::pending;
  std::thread::id runner_;
  std::function<void()> block_;
};

AnyCancellable::AnyCancellable(std::function<void()> cancelBlock)
    : state_(std::make_shared<State>(std::move(cancelBlock))) {}

AnyCancellable::AnyCancellable(std::shared_ptr<Cancellable> cancellable)
    : AnyCancellable([cancellable = std::move(cancellable)] {
        if (cancellable) cancellable->cancel();
      }) {}

AnyCancellable AnyCancellable::empty() {
  static const AnyCancellable* const token = new AnyCancellable(std::function<void()>([] {}));
  return *token;
}

void AnyCancellable::cancel() {
  // Held for the call: the block may drop the last other copy.
  if (std::shared_ptr<State> state = state_) state->cancel();
}

bool AnyCancellable::isCancelled() const { return !state_ || state_->isDone(); }

}  // namespace nimbrel

#include "XPC/SpareEngine.h"

#include <utility>

#include "Dispatch/DispatchQueue.h"

namespace nimbrel {

SpareEngine::SpareEngine(JSLimits limits) : state_(std::make_shared<State>(limits)) { makeNext(); }

SpareEngine::~SpareEngine() {
  std::unique_ptr<JSEngine> engine;
  {
    std::unique_lock lock(state_->mutex);
    state_->ended = true;
    state_->made.wait(lock, [&] { return !state_->making; });
    engine = std::move(state_->engine);
  }
  // Released outside the lock: tearing an engine down takes a while.
}

std::unique_ptr<JSEngine> SpareEngine::take() {
  std::unique_ptr<JSEngine> engine;
  {
    std::unique_lock lock(state_->mutex);
    // One being made is ready sooner than a second one made beside it, on a
    // machine with few cores.
    state_->made.wait(lock, [&] { return !state_->making; });
    engine = std::move(state_->engine);
  }
  if (!engine) engine = std::make_unique<JSEngine>(state_->limits);
  makeNext();
  return engine;
}

bool SpareEngine::isReady() const {
  std::lock_guard lock(state_->mutex);
  return state_->engine != nullptr;
}

void SpareEngine::makeNext() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->making || state_->engine || state_->ended) return;
    state_->making = true;
  }
  DispatchQueue::global(DispatchQoS::utility).async([state = state_] {
    auto engine = std::make_unique<JSEngine>(state->limits);
    {
      std::lock_guard lock(state->mutex);
      state->making = false;
      // Kept even after the end: the destructor waiting for it releases it.
      state->engine = std::move(engine);
    }
    state->made.notify_all();
  });
}

}  // namespace nimbrel

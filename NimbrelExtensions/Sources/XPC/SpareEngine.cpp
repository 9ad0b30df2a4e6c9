#include "XPC/SpareEngine.h"

#include <utility>

#include "Dispatch/DispatchQueue.h"

namespace nimbrel {

SpareEngine::SpareEngine(JSLimits limits, std::optional<PackageLoader> loader)
    : state_(std::make_shared<State>(limits, std::move(loader))) {
  makeNext();
}

SpareEngine::~SpareEngine() {
  std::optional<PreparedEngine> prepared;
  {
    std::unique_lock lock(state_->mutex);
    state_->ended = true;
    state_->made.wait(lock, [&] { return !state_->making; });
    prepared = std::move(state_->prepared);
  }
  // Released outside the lock: tearing an engine down takes a while.
}

PreparedEngine SpareEngine::take() {
  std::optional<PreparedEngine> prepared;
  {
    std::unique_lock lock(state_->mutex);
    // One being made is ready sooner than a second one made beside it, on a
    // machine with few cores.
    state_->made.wait(lock, [&] { return !state_->making; });
    prepared = std::exchange(state_->prepared, std::nullopt);
  }
  if (!prepared) prepared = PreparedEngine{std::make_unique<JSEngine>(state_->limits), {}};
  makeNext();
  return std::move(*prepared);
}

bool SpareEngine::isReady() const {
  std::lock_guard lock(state_->mutex);
  return state_->prepared.has_value();
}

PreparedEngine SpareEngine::prepare(const State& state) {
  auto engine = std::make_unique<JSEngine>(state.limits);
  if (!state.loader) return {std::move(engine), {}};
  auto api = state.loader->readJavaScriptAPI();
  if (!api) return {std::move(engine), {}};
  if (!engine->setSource(api->content, api->url.absoluteString())) {
    // Its globals are the half-run file's now: the package start gets a
    // clean engine and evaluates the file itself, reporting the failure
    // where the extension's host app hears of it.
    return {std::make_unique<JSEngine>(state.limits), {}};
  }
  return {std::move(engine), std::move(api).value()};
}

void SpareEngine::makeNext() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->making || state_->prepared || state_->ended) return;
    state_->making = true;
  }
  DispatchQueue::global(DispatchQoS::utility).async([state = state_] {
    PreparedEngine prepared = prepare(*state);
    {
      std::lock_guard lock(state->mutex);
      state->making = false;
      // Kept even after the end: the destructor waiting for it releases it.
      state->prepared = std::move(prepared);
    }
    state->made.notify_all();
  });
}

}  // namespace nimbrel

#include "XPC/SpareEngine.h"

#include <utility>

#include "Dispatch/DispatchQueue.h"

namespace nimbrel {
namespace {

// The engine compiles its own built-in functions (promises, async
// functions, array and object helpers) on their first use in each virtual
// machine; a package start used to pay for that, about half a millisecond.
// This runs the kinds of code a start runs (the API file copying call
// arguments, an async main awaiting a call, the end of the start) once,
// in a function scope that leaves nothing behind.
constexpr const char* kWarmUpScript = R"JS((function () {
  "use strict";
  const copy = (value, ancestors) => {
    if (ancestors.includes(value)) return null;
    ancestors.push(value);
    try {
      if (Array.isArray(value)) return value.map((element, index) => copy(element, ancestors));
      const result = {};
      for (const [key, element] of Object.entries(value)) {
        if (element === undefined) continue;
        result[key] = typeof element === "object" && element !== null ? copy(element, ancestors) : element;
      }
      return Object.getPrototypeOf(value) === Object.prototype ? result : null;
    } finally {
      ancestors.pop();
    }
  };
  const main = async ({ items }) => {
    await new Promise((resolve) => resolve(copy(items, [])));
    return Object.freeze({ done: Number.isFinite(items.length) });
  };
  Promise.resolve(main({ items: [{ id: "1", title: "One" }] })).then(() => {}, () => {});
})();)JS";

}  // namespace

SpareEngine::SpareEngine(JSLimits limits, std::optional<PackageLoader> loader,
                         std::optional<std::chrono::milliseconds> latestNext)
    : state_(std::make_shared<State>(limits, std::move(loader))), latestNext_(latestNext) {
  makeNext(state_, false);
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
  if (!prepared) {
    std::shared_ptr<JSMachineThread> machineThread;
    {
      std::lock_guard lock(state_->mutex);
      machineThread = machineThreadForNext(*state_);
    }
    prepared = PreparedEngine{std::make_unique<JSEngine>(state_->limits, machineThread), {}};
  }
  if (latestNext_) {
    DispatchQueue::global(DispatchQoS::utility)
        .asyncAfter(DispatchTime::now() + *latestNext_, nextTrigger());
  }
  return std::move(*prepared);
}

std::function<void()> SpareEngine::nextTrigger() const {
  return [weak = std::weak_ptr<State>(state_)] {
    if (const auto state = weak.lock()) makeNext(state);
  };
}

bool SpareEngine::isReady() const {
  std::lock_guard lock(state_->mutex);
  return state_->prepared.has_value();
}

std::shared_ptr<JSMachineThread> SpareEngine::machineThreadForNext(State& state) {
  if (!state.machineThread ||
      state.machineThread->machinesMade() >= JSMachineThread::kMachinesPerThread) {
    state.machineThread = JSMachineThread::start();
  }
  return state.machineThread;
}

PreparedEngine SpareEngine::prepare(const State& state,
                                    const std::shared_ptr<JSMachineThread>& machineThread,
                                    bool runBuiltIns) {
  // Read before the engine is made: in a service just started, the making
  // waits for the engine library's one-time initialisation, which the read
  // (and the digest of the file) overlaps.
  std::optional<Result<JavaScriptAPIFile>> api;
  if (state.loader) api = state.loader->readJavaScriptAPI();
  auto engine = std::make_unique<JSEngine>(state.limits, machineThread);
  if (!api || !*api) return {std::move(engine), {}};
  if (!engine->evaluateAPIFile((*api)->content, (*api)->url.absoluteString())) {
    // Its globals are the half-run file's now: the package start gets a
    // clean engine and evaluates the file itself, reporting the failure
    // where the extension's host app hears of it.
    return {std::make_unique<JSEngine>(state.limits, machineThread), {}};
  }
  // Whatever the warm-up does is gone when it returns; it cannot fail the
  // engine.
  if (runBuiltIns) (void)engine->setSource(kWarmUpScript, "");
  return {std::move(engine), std::move(*api).value()};
}

void SpareEngine::makeNext(const std::shared_ptr<State>& state, bool runBuiltIns) {
  std::shared_ptr<JSMachineThread> machineThread;
  {
    std::lock_guard lock(state->mutex);
    if (state->making || state->prepared || state->ended) return;
    state->making = true;
    machineThread = machineThreadForNext(*state);
  }
  auto make = [state, machineThread, runBuiltIns]() mutable {
    PreparedEngine prepared = prepare(*state, machineThread, runBuiltIns);
    // Its engine holds it now.
    machineThread.reset();
    {
      std::lock_guard lock(state->mutex);
      state->making = false;
      // Kept even after the end: the destructor waiting for it releases it.
      state->prepared = std::move(prepared);
    }
    state->made.notify_all();
  };
  // On the machine thread, so only it and the thread running the
  // extension enter the engine; on a utility thread when none could start.
  if (machineThread) {
    machineThread->async(std::move(make));
  } else {
    DispatchQueue::global(DispatchQoS::utility).async(std::move(make));
  }
}

}  // namespace nimbrel

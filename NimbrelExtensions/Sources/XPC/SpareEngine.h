#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "JavaScript/JSEngine.h"
#include "JavaScript/JSLimits.h"
#include "JavaScript/JSMachineThread.h"
#include "Packaging/PackageLoader.h"

namespace nimbrel {

// An engine handed over by `SpareEngine`, and the JavaScript API file it has
// evaluated already, if it has.
struct PreparedEngine {
  std::unique_ptr<JSEngine> engine;
  std::optional<JavaScriptAPIFile> evaluatedAPI;
};

// One engine made ahead of the connection that will use it: creating a
// virtual machine takes a millisecond or more, and evaluating the API file
// (the same for every extension) about as long again, and the engine's
// built-in functions compile on their first use; a package start should
// wait for none of it. The next engine is not made while a start is running:
// on a machine with few cores the making (threads, page faults, the
// process's memory map) slows the start more than the engine saves the next
// one. Engines are made and prepared on a machine thread (`JSMachineThread`),
// a new one after every `JSMachineThread::kMachinesPerThread` engines. Safe
// from any thread.
class SpareEngine {
 public:
  // How long after a take the next engine is made at the latest when no
  // trigger (`nextTrigger`) comes sooner: a start whose main function never
  // ends must not leave the next start without an engine.
  static constexpr std::chrono::milliseconds kLatestNext{250};

  // Starts making the first engine on a machine thread (on a utility-class
  // global queue when none can be started). With
  // `loader`, each engine also evaluates the API file read through it; an
  // engine whose API file cannot be read or throws is replaced by a fresh
  // one without it, which the package start then sets up as before. Without
  // `latestNext`, only the trigger makes the next engine. The first engine
  // skips the run of the built-ins that later ones make: in a service just
  // started, the connection that started it already waits for it, and its
  // start runs those built-ins itself sooner than a run ahead would finish.
  explicit SpareEngine(JSLimits limits, std::optional<PackageLoader> loader = std::nullopt,
                       std::optional<std::chrono::milliseconds> latestNext = kLatestNext);
  // Waits for an engine being made, then releases it, on the calling thread:
  // nothing is left running in the background.
  ~SpareEngine();
  SpareEngine(const SpareEngine&) = delete;
  SpareEngine& operator=(const SpareEngine&) = delete;

  // The engine made ahead (waiting for it while it is being made), or one
  // made now, on the calling thread and without the API file, when none is
  // ready or under way; the caller owns it. The next one is made on the
  // trigger, or `latestNext` after this take.
  PreparedEngine take();

  // Starts making the next engine unless one is ready or under way. Meant
  // for the end of the start that took the last one. Callable from any
  // thread, any number of times, also after this object is gone (it then
  // does nothing).
  std::function<void()> nextTrigger() const;

  // Whether an engine is ready to be taken without waiting.
  bool isReady() const;

 private:
  struct State {
    State(JSLimits engineLimits, std::optional<PackageLoader> apiLoader)
        : limits(engineLimits), loader(std::move(apiLoader)) {}
    const JSLimits limits;
    const std::optional<PackageLoader> loader;
    // The thread the next engines are made on; under the mutex.
    std::shared_ptr<JSMachineThread> machineThread;
    mutable std::mutex mutex;
    std::condition_variable made;
    std::optional<PreparedEngine> prepared;
    bool making = false;
    bool ended = false;
  };
  // The thread the next engine is made on; under the state's mutex.
  static std::shared_ptr<JSMachineThread> machineThreadForNext(State& state);
  static PreparedEngine prepare(const State& state,
                                const std::shared_ptr<JSMachineThread>& machineThread,
                                bool runBuiltIns);
  static void makeNext(const std::shared_ptr<State>& state, bool runBuiltIns = true);

  std::shared_ptr<State> state_;
  std::optional<std::chrono::milliseconds> latestNext_;
};

}  // namespace nimbrel

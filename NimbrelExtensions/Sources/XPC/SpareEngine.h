#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "JavaScript/JSEngine.h"
#include "JavaScript/JSLimits.h"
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
// (the same for every extension) about as long again; a package start should
// wait for neither. Safe from any thread.
class SpareEngine {
 public:
  // Starts making the first engine on a utility-class global queue. With
  // `loader`, each engine also evaluates the API file read through it; an
  // engine whose API file cannot be read or throws is replaced by a fresh
  // one without it, which the package start then sets up as before.
  explicit SpareEngine(JSLimits limits, std::optional<PackageLoader> loader = std::nullopt);
  // Waits for an engine being made, then releases it, on the calling thread:
  // nothing is left running in the background.
  ~SpareEngine();
  SpareEngine(const SpareEngine&) = delete;
  SpareEngine& operator=(const SpareEngine&) = delete;

  // The engine made ahead (waiting for it while it is being made), or one
  // made now, on the calling thread and without the API file, when none is
  // under way; the caller owns it. Starts making the next one.
  PreparedEngine take();

  // Whether an engine is ready to be taken without waiting.
  bool isReady() const;

 private:
  struct State {
    State(JSLimits engineLimits, std::optional<PackageLoader> apiLoader)
        : limits(engineLimits), loader(std::move(apiLoader)) {}
    const JSLimits limits;
    const std::optional<PackageLoader> loader;
    mutable std::mutex mutex;
    std::condition_variable made;
    std::optional<PreparedEngine> prepared;
    bool making = false;
    bool ended = false;
  };
  static PreparedEngine prepare(const State& state);
  void makeNext();

  std::shared_ptr<State> state_;
};

}  // namespace nimbrel

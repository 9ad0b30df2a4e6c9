#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "JavaScript/JSEngine.h"
#include "JavaScript/JSLimits.h"

namespace nimbrel {

// One engine made ahead of the connection that will use it: creating a
// virtual machine takes a millisecond or more, and a package start should not
// wait for it. Safe from any thread.
class SpareEngine {
 public:
  // Starts making the first engine on a utility-class global queue.
  explicit SpareEngine(JSLimits limits);
  // Waits for an engine being made, then releases it, on the calling thread:
  // nothing is left running in the background.
  ~SpareEngine();
  SpareEngine(const SpareEngine&) = delete;
  SpareEngine& operator=(const SpareEngine&) = delete;

  // The engine made ahead (waiting for it while it is being made), or one
  // made now, on the calling thread, when none is under way; the caller owns
  // it. Starts making the next one.
  std::unique_ptr<JSEngine> take();

  // Whether an engine is ready to be taken without waiting.
  bool isReady() const;

 private:
  struct State {
    explicit State(JSLimits engineLimits) : limits(engineLimits) {}
    const JSLimits limits;
    mutable std::mutex mutex;
    std::condition_variable made;
    std::unique_ptr<JSEngine> engine;
    bool making = false;
    bool ended = false;
  };
  void makeNext();

  std::shared_ptr<State> state_;
};

}  // namespace nimbrel

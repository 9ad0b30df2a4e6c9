#pragma once

#include <cstdint>
#include <string>

#include "JavaScript/JSAPIHandler.h"

namespace nimbrel {

// What the API file asks of the extension host itself, apart from the
// extension's calls: console output, errors no caller can see, and timers.
// JavaScript reaches it only through the object `JSEngine::evaluateAPIFile`
// lends the API file while it is evaluated (see JSEngine.h), never through
// `__NimbrelAPI__`, so an extension cannot reach it. Called on the thread
// running JavaScript, inside the engine.
class JSServiceControl {
 public:
  virtual ~JSServiceControl() = default;

  // One line of the extension's console output at `level` (log, info, warn,
  // error or debug; any other text as sent).
  virtual void console(std::string level, std::string message) = 0;
  // An error no caller can see (thrown by an event handler, a timer, a
  // microtask), with its location and stack.
  virtual void reportError(std::string message) = 0;
  // Arms the timer `id` (replacing one of the same id) to call `fire` with
  // the event "fire" after `delayMilliseconds`, and again after each such
  // delay while `repeat` until it is cleared.
  virtual void setTimer(std::int64_t id, double delayMilliseconds, bool repeat,
                        JSCallback fire) = 0;
  // Disarms the timer `id`; nothing when there is none.
  virtual void clearTimer(std::int64_t id) = 0;
};

}  // namespace nimbrel

/*
 * Turns a key press or release into a call on a KeyEventBackend. An event takes its backend when
 * it is created, may be given flags afterwards, and reaches the backend only when posted. Both
 * factories return nothing rather than an object without a backend, so post can use the pointer
 * unchecked.
 */
#include "Keyboard/KeyEvent.h"

#include <string>

namespace nimbrel {

std::optional<KeyEventSource> KeyEventSource::create(int stateID, KeyEventBackend* backend) {
  if (stateID < 0 || stateID > 2 || backend == nullptr) return std::nullopt;
  return KeyEventSource(backend);
}

void KeyEventSource::setLocalEventsFilterDuringSuppression(std::uint32_t filter,
                                                           int /*suppressionState*/) {
  filter_ = filter;
}

std::optional<KeyEvent> KeyEvent::create(const KeyEventSource* source, std::uint16_t virtualKey,
                                         bool keyDown, KeyEventBackend* fallback) {
  // A given source wins even when there is also a fallback.
  KeyEventBackend* backend = source != nullptr ? source->backend() : fallback;
  if (backend == nullptr) return std::nullopt;
  return KeyEvent(backend, virtualKey, keyDown);
}

Result<void> KeyEvent::post(int tapLocation) const {
  if (tapLocation != kAnnotatedSessionEventTap) {
    return GenericError("KeyEvent", tapLocation,
                        "No event tap at location " + std::to_string(tapLocation));
  }
  return backend_->postKey(virtualKey_, keyDown_, flags_);
}

}  // namespace nimbrel

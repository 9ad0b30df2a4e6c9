#pragma once

#include <cstdint>
#include <optional>

#include "Foundation/Result.h"
#include "Keyboard/KeyEventBackend.h"

namespace nimbrel {

// The event layer's constants, kept as the launcher uses them everywhere.
inline constexpr int kEventSourceStateCombinedSession = 0;
inline constexpr int kEventSuppressionStateSuppressionInterval = 0;
inline constexpr std::uint32_t kEventFilterMaskPermitLocalMouseEvents = 0x1;
inline constexpr std::uint32_t kEventFilterMaskPermitLocalKeyboardEvents = 0x2;
inline constexpr std::uint32_t kEventFilterMaskPermitSystemDefinedEvents = 0x4;
inline constexpr int kAnnotatedSessionEventTap = 2;

// Where synthesised events come from. A plain value: it names a backend and
// records the suppression filter, which this desktop's backends do not
// apply (they never hold back the user's own input).
class KeyEventSource {
 public:
  // Fails for a state other than the three known ones (0 to 2) and when
  // `backend` is null.
  static std::optional<KeyEventSource> create(int stateID, KeyEventBackend* backend);

  void setLocalEventsFilterDuringSuppression(std::uint32_t filter, int suppressionState);
  std::uint32_t localEventsFilter() const { return filter_; }
  KeyEventBackend* backend() const { return backend_; }

 private:
  explicit KeyEventSource(KeyEventBackend* backend) : backend_(backend) {}
  KeyEventBackend* backend_;
  std::uint32_t filter_ = 0;
};

// One key press or release, posted later. Holds its backend by address: the
// backend must outlive the event.
class KeyEvent {
 public:
  // An event from `source`, or (source null) on `fallback`; absent when
  // neither names a backend.
  static std::optional<KeyEvent> create(const KeyEventSource* source, std::uint16_t virtualKey,
                                        bool keyDown, KeyEventBackend* fallback);

  void setFlags(std::uint64_t flags) { flags_ = flags; }
  std::uint64_t flags() const { return flags_; }
  // Posts the event at `tapLocation` (only the annotated-session tap, 2,
  // exists here; others fail).
  Result<void> post(int tapLocation) const;

 private:
  KeyEvent(KeyEventBackend* backend, std::uint16_t virtualKey, bool keyDown)
      : backend_(backend), virtualKey_(virtualKey), keyDown_(keyDown) {}
  KeyEventBackend* backend_;
  std::uint16_t virtualKey_;
  bool keyDown_;
  std::uint64_t flags_ = 0;
};

}  // namespace nimbrel

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Result.h"

namespace nimbrel {

// Modifier flags of a key event (the values of the event layer above).
inline constexpr std::uint64_t kEventFlagMaskShift = 0x20000;
inline constexpr std::uint64_t kEventFlagMaskControl = 0x40000;
inline constexpr std::uint64_t kEventFlagMaskAlternate = 0x80000;
// The launcher's shortcut modifier; on this desktop it is pressed as Control.
inline constexpr std::uint64_t kEventFlagMaskCommand = 0x100000;

// Delivers synthesised key presses to whichever window has the keyboard
// focus. Keys are virtual key codes of the launcher's key layout (9 is V);
// each backend finds the desktop's own code for them. Use from one thread at
// a time (the main thread in the launcher).
class KeyEventBackend {
 public:
  virtual ~KeyEventBackend() = default;
  virtual std::string name() const = 0;
  // Presses (`keyDown`) or releases `virtualKey` with the modifiers of
  // `flags` held: pressed before the key goes down, released after it comes
  // up. Fails for a key this desktop has no code for, or when the desktop
  // refused the event.
  virtual Result<void> postKey(std::uint16_t virtualKey, bool keyDown, std::uint64_t flags) = 0;
};

// The X keysym name of a virtual key code ("v" for 9), for the letters,
// Return, Tab, space, BackSpace and Escape; absent for any other code.
std::optional<std::string> keysymNameForVirtualKey(std::uint16_t virtualKey);

// XTest on the X display `displayName` (DISPLAY when absent). libX11 and
// libXtst are loaded on first use, so programs that never post keys never
// load them. Fails when the libraries, the display or the XTest extension
// are missing. Any thread.
Result<std::unique_ptr<KeyEventBackend>> openX11KeyEventBackend(
    std::optional<std::string> displayName = std::nullopt);

// The session's backend, opened on first use (XTest when DISPLAY is set);
// null when the session offers none, with the reason in
// `systemKeyEventProblem()`. Lives for the process.
KeyEventBackend* systemKeyEventBackend();
std::optional<std::string> systemKeyEventProblem();

}  // namespace nimbrel

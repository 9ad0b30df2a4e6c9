#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Result.h"

namespace nimbrel::testing {

// A small window on an X display that holds the keyboard focus and records
// the key events it receives. Links libX11 itself: test code only.
class X11KeyRecorder {
 public:
  struct KeyEvent {
    bool pressed;        // press or release
    std::string keysym;  // "v", "Control_L", ...
    bool controlHeld;    // Control among the modifiers at the time
    bool operator==(const KeyEvent&) const = default;
  };

  // Opens `displayName`, maps the window and gives it the focus. Fails when
  // the display cannot be opened.
  static Result<std::unique_ptr<X11KeyRecorder>> open(const std::string& displayName);
  ~X11KeyRecorder();

  // Reads events until `count` key events have arrived or `timeout` has
  // passed; returns those received.
  std::vector<KeyEvent> waitForKeyEvents(std::size_t count, std::chrono::milliseconds timeout);

 private:
  struct State;
  explicit X11KeyRecorder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace nimbrel::testing

/*
 * Opens its own X client connection with a focused window and turns the key events sent there into
 * plain records. open() must finish mapping and focusing before it hands out a recorder;
 * waitForKeyEvents() then moves events from Xlib's queue into the shared state.
 */
#include "DesktopTestSupport/X11KeyRecorder.h"

#include <poll.h>

// After the project's headers: Xlib defines macros such as Success and None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace nimbrel::testing {

struct X11KeyRecorder::State {
  Display* display = nullptr;
  Window window = 0;
  std::vector<KeyEvent> events;
};

X11KeyRecorder::X11KeyRecorder(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The window goes first, as destroying it needs the open connection.
X11KeyRecorder::~X11KeyRecorder() {
  XDestroyWindow(state_->display, state_->window);
  XCloseDisplay(state_->display);
}

Result<std::unique_ptr<X11KeyRecorder>> X11KeyRecorder::open(const std::string& displayName) {
  auto state = std::make_unique<State>();
  state->display = XOpenDisplay(displayName.c_str());
  if (state->display == nullptr) return GenericError("X11", 0, "Cannot open " + displayName);
  Display* display = state->display;
  state->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
  // Selected before mapping, or the MapNotify awaited below could be missed.
  XSelectInput(display, state->window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(display, state->window);
  // The focus can be given only once the window is viewable.
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, state->window, RevertToParent, CurrentTime);
  // Waits until the server has handled the focus request, so keys sent after open() returns find
  // the window focused.
  XSync(display, False);
  return std::unique_ptr<X11KeyRecorder>(new X11KeyRecorder(std::move(state)));
}

// Events are kept between calls, so `count` is a total since opening: after two events, asking for
// four waits for two more.
std::vector<X11KeyRecorder::KeyEvent> X11KeyRecorder::waitForKeyEvents(
    std::size_t count, std::chrono::milliseconds timeout) {
  Display* display = state_->display;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (state_->events.size() < count) {
    // Xlib's queue must be emptied before polling, because events already read from the socket no
    // longer make it readable.
    while (XPending(display) > 0 && state_->events.size() < count) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      // Index 0 ignores Shift, so Shift+V is recorded as "v".
      const KeySym symbol = XLookupKeysym(&event.xkey, 0);
      const char* name = XKeysymToString(symbol);
      // X reports the modifiers as they were just before the event: pressing Control alone gives
      // false, releasing it gives true.
      state_->events.push_back({event.type == KeyPress, name != nullptr ? name : "?",
                                (event.xkey.state & ControlMask) != 0});
    }
    if (state_->events.size() >= count) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(left.count()));
  }
  return state_->events;
}

}  // namespace nimbrel::testing

/*
 * Posts key presses and releases to an X server through the XTest extension, with the X libraries
 * loaded at run time. Opening a backend loads the function table, opens a display, checks for the
 * extension and only then builds the backend, which owns the display from there on. Each post
 * turns the virtual key code into a keysym name, a keysym and the server's keycode, then sends
 * modifiers and key in order. The session's backend is opened once, and either it or the reason
 * for its absence is kept.
 */
#include <array>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "Keyboard/KeyEventBackend.h"

// After the project's headers: Xlib defines macros such as Success and None.
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace nimbrel {
namespace {

// The handful of Xlib and XTest entry points used, found with dlsym so that
// only a process that posts keys ever loads the X libraries.
struct X11Library {
  // These types must agree with the libraries' own prototypes: dlsym returns a bare address, so
  // the compiler cannot notice a mismatch.
  Display* (*openDisplay)(const char*) = nullptr;
  int (*closeDisplay)(Display*) = nullptr;
  KeySym (*stringToKeysym)(const char*) = nullptr;
  KeyCode (*keysymToKeycode)(Display*, KeySym) = nullptr;
  int (*flush)(Display*) = nullptr;
  Bool (*queryExtension)(Display*, int*, int*, int*, int*) = nullptr;
  int (*fakeKeyEvent)(Display*, unsigned int, Bool, unsigned long) = nullptr;
};

// F is deduced from the field passed in, which gives the untyped address the right pointer type.
template <class F>
bool bind(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

// Loaded once and kept: unloading Xlib while a display might be open is unsafe.
Result<const X11Library*> x11Library() {
  // The lambda runs once, even when first calls race, and its result is kept whether good or bad:
  // a library missing now is not looked for again.
  static const Result<const X11Library*> library = []() -> Result<const X11Library*> {
    auto fail = [](std::string what) {
      // Reading dlerror also clears it, so the text is fetched once into a variable; a second call
      // would return null.
      const char* detail = dlerror();
      return GenericError("X11", 0, what + (detail != nullptr ? ": " + std::string(detail) : ""));
    };
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xlib == nullptr) return fail("Cannot load libX11");
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xtst == nullptr) return fail("Cannot load libXtst");
    // On success the table is never freed, because each backend keeps a reference to it.
    auto* functions = new X11Library;
    // The chain stops at the first missing symbol, so the dlerror text that fail adds is about
    // that one.
    if (!bind(xlib, "XOpenDisplay", functions->openDisplay) ||
        !bind(xlib, "XCloseDisplay", functions->closeDisplay) ||
        !bind(xlib, "XStringToKeysym", functions->stringToKeysym) ||
        !bind(xlib, "XKeysymToKeycode", functions->keysymToKeycode) ||
        !bind(xlib, "XFlush", functions->flush) ||
        !bind(xtst, "XTestQueryExtension", functions->queryExtension) ||
        !bind(xtst, "XTestFakeKeyEvent", functions->fakeKeyEvent)) {
      delete functions;
      return fail("Missing X11 function");
    }
    return static_cast<const X11Library*>(functions);
  }();
  return library;
}

class X11KeyEventBackend final : public KeyEventBackend {
 public:
  // Takes over `display` and closes it on destruction; `x11` must outlive the backend.
  X11KeyEventBackend(const X11Library& x11, Display* display) : x11_(x11), display_(display) {}
  ~X11KeyEventBackend() override { x11_.closeDisplay(display_); }

  std::string name() const override { return "XTest"; }

  Result<void> postKey(std::uint16_t virtualKey, bool keyDown, std::uint64_t flags) override {
    // Resolved before anything is sent, so an unknown key cannot leave a modifier held down.
    auto key = keycode(virtualKey);
    if (!key) return key.error();
    std::vector<KeyCode> modifiers;
    // Command and Control both press Control: this desktop's shortcuts use it.
    if ((flags & (kEventFlagMaskCommand | kEventFlagMaskControl)) != 0) {
      modifiers.push_back(modifier("Control_L"));
    }
    if ((flags & kEventFlagMaskShift) != 0) modifiers.push_back(modifier("Shift_L"));
    if ((flags & kEventFlagMaskAlternate) != 0) modifiers.push_back(modifier("Alt_L"));
    bool delivered = true;
    // The call stands to the left of &&, so later events are still sent after one has failed, and
    // the failure is remembered. A modifier the keyboard lacks has code 0 and is skipped; the key
    // then goes out without it.
    auto fake = [&](KeyCode code, bool press) {
      if (code == 0) return;
      delivered =
          x11_.fakeKeyEvent(display_, code, press ? True : False, CurrentTime) != 0 && delivered;
    };
    // With Command and Shift (0x120000) and key 9, a press sends Control_L, Shift_L, v and a
    // release sends v, Shift_L, Control_L.
    if (keyDown) {
      for (KeyCode code : modifiers) fake(code, true);
      fake(*key, true);
    } else {
      fake(*key, false);
      for (auto code = modifiers.rbegin(); code != modifiers.rend(); ++code) fake(*code, false);
    }
    // Xlib collects requests in the process; without the flush the key could wait there until some
    // later call.
    x11_.flush(display_);
    if (!delivered) return GenericError("X11", 0, "The X server refused a key event");
    return success();
  }

 private:
  KeyCode modifier(const char* name) const {
    return x11_.keysymToKeycode(display_, x11_.stringToKeysym(name));
  }

  // The key's code is looked up on the server's current keyboard map each
  // time: the layout may change while the process runs.
  Result<KeyCode> keycode(std::uint16_t virtualKey) const {
    auto name = keysymNameForVirtualKey(virtualKey);
    if (!name) {
      return GenericError("X11", virtualKey,
                          "No key for virtual key code " + std::to_string(virtualKey));
    }
    const KeySym symbol = x11_.stringToKeysym(name->c_str());
    // Both steps report failure as zero: NoSymbol for a name Xlib does not know, and keycode 0 for
    // a symbol no key carries on the current map.
    const KeyCode code = symbol == NoSymbol ? 0 : x11_.keysymToKeycode(display_, symbol);
    if (code == 0) return GenericError("X11", virtualKey, "The keyboard has no key " + *name);
    return code;
  }

  const X11Library& x11_;
  Display* display_;
};

}  // namespace

std::optional<std::string> keysymNameForVirtualKey(std::uint16_t virtualKey) {
  // The launcher's key layout numbers keys by their place on the keyboard.
  static constexpr std::array<std::pair<std::uint16_t, const char*>, 31> kKeys = {{
      {0, "a"},       {1, "s"},  {2, "d"},  {3, "f"},       {4, "h"},      {5, "g"},
      {6, "z"},       {7, "x"},  {8, "c"},  {9, "v"},       {11, "b"},     {12, "q"},
      {13, "w"},      {14, "e"}, {15, "r"}, {16, "y"},      {17, "t"},     {31, "o"},
      {32, "u"},      {34, "i"}, {35, "p"}, {36, "Return"}, {37, "l"},     {38, "j"},
      {40, "k"},      {45, "n"}, {46, "m"}, {48, "Tab"},    {49, "space"}, {51, "BackSpace"},
      {53, "Escape"},
  }};
  // The numbering has gaps: 10, for example, matches nothing, and postKey then fails with the code
  // in its message.
  for (const auto& [code, name] : kKeys) {
    if (code == virtualKey) return std::string(name);
  }
  return std::nullopt;
}

Result<std::unique_ptr<KeyEventBackend>> openX11KeyEventBackend(
    std::optional<std::string> displayName) {
  auto x11 = x11Library();
  if (!x11) return x11.error();
  const X11Library& functions = **x11;
  Display* display = functions.openDisplay(displayName ? displayName->c_str() : nullptr);
  if (display == nullptr) {
    return GenericError("X11", 0, "Cannot open X display " + displayName.value_or("(DISPLAY)"));
  }
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // No backend owns the display yet, so this failure has to close it here.
  if (!functions.queryExtension(display, &eventBase, &errorBase, &major, &minor)) {
    functions.closeDisplay(display);
    return GenericError("X11", 0, "The X server has no XTest extension");
  }
  return std::unique_ptr<KeyEventBackend>(new X11KeyEventBackend(functions, display));
}

namespace {

// Holds either an open backend or the reason there is none, not both.
struct SystemBackend {
  std::unique_ptr<KeyEventBackend> backend;
  std::optional<std::string> problem;
};

const SystemBackend& systemBackend() {
  // Never destroyed: the display stays open for the life of the process.
  static const SystemBackend* const system = [] {
    auto* made = new SystemBackend;
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. The decision is made once, so setting the variable later
    // in the process has no effect.
    if (display == nullptr || *display == '\0') {
      made->problem = std::getenv("WAYLAND_DISPLAY") != nullptr
                          ? "Wayland offers no way to post keys without a virtual-keyboard tool"
                          : "No X display (DISPLAY is not set)";
      return made;
    }
    auto opened = openX11KeyEventBackend();
    if (opened) {
      made->backend = std::move(*opened);
    } else {
      made->problem = opened.error().localizedDescription();
    }
    return made;
  }();
  return *system;
}

}  // namespace

KeyEventBackend* systemKeyEventBackend() { return systemBackend().backend.get(); }

std::optional<std::string> systemKeyEventProblem() { return systemBackend().problem; }

}  // namespace nimbrel

#pragma once

#include "Keyboard/KeyEventBackend.h"

namespace nimbrel {

// Posts the paste keystroke (Command-V, pressed as Control-V on this
// desktop) to whichever window has the keyboard focus. On the main thread it
// posts before returning; from any other thread it submits the posting to
// the main queue and returns. Reports nothing: where the session offers no
// way to post keys it logs why, once, and does nothing.
void pasteFromClipboard();

// The same through `backend` (tests, a chosen display); null does nothing.
// `backend` must stay alive until the main queue has run the posting.
void pasteFromClipboard(KeyEventBackend* backend);

}  // namespace nimbrel

/*
 * Synthesises a paste keystroke as a key-down and key-up pair carrying the Command flag. Both
 * entry points run the posting through the main-thread helper; one uses the caller's backend, the
 * other looks up the system's.
 */
#include "Desktop/PasteFromClipboard.h"

#include <mutex>

#include "Helpers/Synchronization/MainThread.h"
#include "Keyboard/KeyEvent.h"
#include "Logging/FileLogger.h"

namespace nimbrel {
namespace {

constinit FileLogger logger(&Logger::Category::package);

constexpr std::uint16_t kVirtualKeyV = 9;

void postPaste(KeyEventBackend* backend) {
  auto source = KeyEventSource::create(kEventSourceStateCombinedSession, backend);
  if (source) {
    // During the suppression interval only local mouse and system-defined events are permitted;
    // local keyboard events are not in the mask.
    source->setLocalEventsFilterDuringSuppression(
        kEventFilterMaskPermitLocalMouseEvents | kEventFilterMaskPermitSystemDefinedEvents,
        kEventSuppressionStateSuppressionInterval);
  }
  // Without a source the events are still created, from a null one.
  const KeyEventSource* from = source ? &*source : nullptr;
  auto keyDown = KeyEvent::create(from, kVirtualKeyV, true, backend);
  auto keyUp = KeyEvent::create(from, kVirtualKeyV, false, backend);
  if (keyDown) keyDown->setFlags(kEventFlagMaskCommand);
  if (keyUp) keyUp->setFlags(kEventFlagMaskCommand);
  // Press goes before release. A missing event or a failed post does not stop the other, so a
  // release is still attempted after a failed press.
  for (const auto* event : {keyDown ? &*keyDown : nullptr, keyUp ? &*keyUp : nullptr}) {
    if (event == nullptr) continue;
    if (auto posted = event->post(kAnnotatedSessionEventTap); !posted) {
      logger->warning("Cannot post the paste keystroke", posted.error());
    }
  }
}

}  // namespace

void pasteFromClipboard(KeyEventBackend* backend) {
  mainCurrentOrAsync([backend] { postPaste(backend); });
}

void pasteFromClipboard() {
  mainCurrentOrAsync([] {
    // Looked up inside the block so that the lookup, like the posting, happens on the main thread.
    KeyEventBackend* backend = systemKeyEventBackend();
    if (backend == nullptr) {
      static std::once_flag told;
      std::call_once(told, [] {
        logger->warning("Cannot post key events: " +
                        systemKeyEventProblem().value_or("no backend"));
      });
    }
    postPaste(backend);
  });
}

}  // namespace nimbrel

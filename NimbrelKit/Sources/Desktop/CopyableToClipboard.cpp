/*
 * Replaces the contents of a pasteboard with text, a URL or PNG bytes. Each type's two-argument
 * override hands a small writer to one shared helper, which clears the board, runs the writer,
 * adds the source mark and then logs any refusal by the desktop. The overload without arguments
 * supplies the general pasteboard and the main bundle's identifier, then reaches the right
 * override through virtual dispatch.
 */
#include "Desktop/CopyableToClipboard.h"

#include "Desktop/NSPasteboard+Additions.h"
#include "Logging/FileLogger.h"

namespace nimbrel {
namespace {

constinit FileLogger logger(&Logger::Category::package);

// A refused desktop copy is not the caller's failure: the content is on the
// pasteboard here, and the log says why other programs do not see it.
void reportMirror(const Pasteboard& pasteboard) {
  if (auto error = pasteboard.lastMirrorError()) {
    logger->warning("Desktop clipboard refused the copy", *error);
  }
}

void replaceContents(Pasteboard& pasteboard, const std::optional<std::string>& sourceIdentifier,
                     const std::function<void(Pasteboard&)>& write) {
  with(pasteboard, write, sourceIdentifier);
  // Checked last, because an earlier look could not cover the write or the source mark that follow
  // it.
  reportMirror(pasteboard);
}

}  // namespace

void CopyableToClipboard::copyToClipboard() const {
  copyToClipboard(generalPasteboard(), pasteboardSourceIdentifier());
}

void ClipboardText::copyToClipboard(Pasteboard& pasteboard,
                                    const std::optional<std::string>& sourceIdentifier) const {
  // The lambda may capture `this` because the writer runs before this call returns; it must not be
  // kept for later.
  replaceContents(pasteboard, sourceIdentifier,
                  [this](Pasteboard& board) { board.setString(text, kPasteboardTypeString); });
}

void ClipboardURL::copyToClipboard(Pasteboard& pasteboard,
                                   const std::optional<std::string>& sourceIdentifier) const {
  replaceContents(pasteboard, sourceIdentifier,
                  [this](Pasteboard& board) { board.writeItems({pasteboardItem(url)}); });
}

void PasteboardImage::copyToClipboard(Pasteboard& pasteboard,
                                      const std::optional<std::string>& sourceIdentifier) const {
  replaceContents(pasteboard, sourceIdentifier, [this](Pasteboard& board) {
    PasteboardItem item;
    item.setData(kPasteboardTypePNG, png);
    board.writeItems({std::move(item)});
  });
}

void copyToClipboard(const CopyableToClipboard& value) { value.copyToClipboard(); }

}  // namespace nimbrel

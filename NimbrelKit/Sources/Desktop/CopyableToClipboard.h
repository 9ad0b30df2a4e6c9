#pragma once

#include <string>

#include "Foundation/Value.h"
#include "Pasteboard/Pasteboard.h"
#include "URL/URL.h"

namespace nimbrel {

// Something that can put itself on a pasteboard: clear it, write its own
// representation, then the source mark (see NSPasteboard+Additions.h).
// Every copy runs on the caller's thread; a desktop clipboard that refuses
// the content is logged as a warning and the copy stays in this process.
class CopyableToClipboard {
 public:
  virtual ~CopyableToClipboard() = default;
  // Onto the general pasteboard.
  void copyToClipboard() const;
  // Onto `pasteboard`, marked with `sourceIdentifier` when present.
  virtual void copyToClipboard(Pasteboard& pasteboard,
                               const std::optional<std::string>& sourceIdentifier) const = 0;
};

// Text, as a plain string.
struct ClipboardText final : CopyableToClipboard {
  explicit ClipboardText(std::string value) : text(std::move(value)) {}
  using CopyableToClipboard::copyToClipboard;
  void copyToClipboard(Pasteboard& pasteboard,
                       const std::optional<std::string>& sourceIdentifier) const override;
  std::string text;
};

// A URL, as the pasteboard's URL item (`pasteboardItem(const URL&)`).
struct ClipboardURL final : CopyableToClipboard {
  explicit ClipboardURL(URL value) : url(std::move(value)) {}
  using CopyableToClipboard::copyToClipboard;
  void copyToClipboard(Pasteboard& pasteboard,
                       const std::optional<std::string>& sourceIdentifier) const override;
  URL url;
};

// An image, as its PNG bytes.
struct PasteboardImage final : CopyableToClipboard {
  explicit PasteboardImage(Data pngBytes) : png(std::move(pngBytes)) {}
  using CopyableToClipboard::copyToClipboard;
  void copyToClipboard(Pasteboard& pasteboard,
                       const std::optional<std::string>& sourceIdentifier) const override;
  Data png;
};

// `value.copyToClipboard()`.
void copyToClipboard(const CopyableToClipboard& value);

}  // namespace nimbrel

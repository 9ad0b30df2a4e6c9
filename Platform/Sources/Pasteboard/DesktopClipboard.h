#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Result.h"
#include "Pasteboard/PasteboardItem.h"

namespace nimbrel {

// What the desktop clipboard is given: one MIME type and its bytes.
struct ClipboardContent {
  std::string mimeType;
  std::string bytes;
  bool operator==(const ClipboardContent&) const = default;
};

inline constexpr std::string_view kClipboardTextType = "text/plain;charset=utf-8";
inline constexpr std::string_view kClipboardURIListType = "text/uri-list";
inline constexpr std::string_view kClipboardPNGType = "image/png";

// The part of `items` the desktop clipboard can hold, which offers one type
// at a time: the first PNG image; else every file URL as a "text/uri-list"
// (pasted into a file manager, they are files); else the first plain string;
// else every URL as a "text/uri-list". Absent when none of these is there.
std::optional<ClipboardContent> clipboardContent(const std::vector<PasteboardItem>& items);

// The session's clipboard, outside this process. Implementations are used
// under the owning pasteboard's lock, one call at a time.
class DesktopClipboard {
 public:
  virtual ~DesktopClipboard() = default;
  // A short name for logs ("xclip", "wl-copy").
  virtual std::string name() const = 0;
  // Makes `content` the clipboard's content; fails with what the tool said.
  virtual Result<void> publish(const ClipboardContent& content) = 0;
};

}  // namespace nimbrel

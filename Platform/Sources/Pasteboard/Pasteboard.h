#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Error.h"
#include "Pasteboard/DesktopClipboard.h"
#include "Pasteboard/PasteboardItem.h"

namespace nimbrel {

// A pasteboard of typed items, held in this process. When it has a desktop
// clipboard, every change whose desktop form (see `clipboardContent`) differs
// from what was last handed over is published to it at once, on the caller's
// thread; a failed publish is kept for `lastMirrorError` and never undoes the
// change here. Safe from any thread; each call is atomic.
class Pasteboard {
 public:
  // A pasteboard of this process only when `desktop` is null; `desktopProblem`
  // says why there is no desktop clipboard (for `desktopProblem()`).
  explicit Pasteboard(std::unique_ptr<DesktopClipboard> desktop = nullptr,
                      std::optional<std::string> desktopProblem = std::nullopt);
  ~Pasteboard();
  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  // The process's general pasteboard, made on first use with the desktop
  // clipboard the session offers (`systemDesktopClipboard`). Lives for the
  // process.
  static Pasteboard& general();

  // Removes every item; returns the new change count.
  std::int64_t clearContents();
  // Appends `items` after the present ones.
  void writeItems(std::vector<PasteboardItem> items);
  // Sets the representation of `type` on the first item, making one when
  // the pasteboard is empty.
  void setData(Data bytes, std::string_view type);
  void setString(std::string_view text, std::string_view type);

  std::vector<PasteboardItem> items() const;
  // Every type of every item, each once, in order of first appearance.
  std::vector<PasteboardType> types() const;
  // The first item's representation of `type` as text, absent when none.
  std::optional<std::string> string(std::string_view type) const;
  // Goes up by one with every `clearContents`.
  std::int64_t changeCount() const;

  // The desktop clipboard's name; absent when there is none.
  std::optional<std::string> desktopClipboardName() const;
  // Why there is no desktop clipboard; absent when there is one.
  std::optional<std::string> desktopProblem() const;
  // The failure of the latest publish to the desktop; absent after success.
  std::optional<Error> lastMirrorError() const;

 private:
  void mirrorLocked();

  mutable std::mutex mutex_;
  std::vector<PasteboardItem> items_;
  std::int64_t changeCount_ = 0;
  std::unique_ptr<DesktopClipboard> desktop_;
  std::optional<std::string> desktopProblem_;
  std::optional<ClipboardContent> published_;
  std::optional<Error> lastMirrorError_;
};

// The clipboard tool of the running session: "wl-copy" when WAYLAND_DISPLAY
// is set, else "xclip" when DISPLAY is set, each only when found on PATH.
// Fails with a text naming what is missing. Any thread.
Result<std::unique_ptr<DesktopClipboard>> systemDesktopClipboard();

}  // namespace nimbrel

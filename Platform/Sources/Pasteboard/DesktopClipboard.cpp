/*
 * Reduces a list of pasteboard items to the single MIME type and bytes a desktop clipboard takes.
 * Each kind is looked for across all items before the next kind is tried, so a PNG in the last
 * item wins over text in the first.
 */
#include "Pasteboard/DesktopClipboard.h"

namespace nimbrel {
namespace {

// URIs of a "text/uri-list" end in CRLF, each on its own line.
std::optional<ClipboardContent> uriList(const std::vector<PasteboardItem>& items,
                                        std::string_view type) {
  std::string list;
  for (const auto& item : items) {
    // Items without this type are skipped; if none has it, the empty list becomes an absent
    // result.
    if (auto uri = item.string(type)) list += *uri + "\r\n";
  }
  if (list.empty()) return std::nullopt;
  return ClipboardContent{std::string(kClipboardURIListType), std::move(list)};
}

}  // namespace

std::optional<ClipboardContent> clipboardContent(const std::vector<PasteboardItem>& items) {
  for (const auto& item : items) {
    if (const Data* png = item.data(kPasteboardTypePNG)) {
      return ClipboardContent{std::string(kClipboardPNGType),
                              std::string(png->begin(), png->end())};
    }
  }
  if (auto files = uriList(items, kPasteboardTypeFileURL)) return files;
  for (const auto& item : items) {
    if (auto text = item.string(kPasteboardTypeString)) {
      return ClipboardContent{std::string(kClipboardTextType), std::move(*text)};
    }
  }
  return uriList(items, kPasteboardTypeURL);
}

}  // namespace nimbrel

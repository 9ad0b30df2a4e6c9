/*
 * Wraps access to the general pasteboard, marks who wrote to it, and converts between URLs and
 * pasteboard items. Writers go through one sequence of clear, write and mark; the mark has to come
 * last, since clearing after it would remove it.
 */
#include <mutex>

#include "Bundle/Bundle.h"
#include "Desktop/NSPasteboard+Additions.h"
#include "Logging/FileLogger.h"

namespace nimbrel {
namespace {

constinit FileLogger logger(&Logger::Category::package);

}  // namespace

Pasteboard& generalPasteboard() {
  Pasteboard& pasteboard = Pasteboard::general();
  static std::once_flag told;
  // `call_once` keeps concurrent first callers from logging twice; a desktop that becomes
  // unreachable later is not reported here.
  std::call_once(told, [&pasteboard] {
    if (auto problem = pasteboard.desktopProblem()) {
      logger->warning("Desktop clipboard unreachable, copies stay in this process: " + *problem);
    }
  });
  return pasteboard;
}

std::optional<std::string> pasteboardSourceIdentifier() {
  return Bundle::main().bundleIdentifier();
}

void setSource(Pasteboard& pasteboard, const std::optional<std::string>& identifier) {
  if (identifier) pasteboard.setString(*identifier, kPasteboardTypeSource);
}

void with(Pasteboard& pasteboard, const std::function<void(Pasteboard&)>& write,
          const std::optional<std::string>& identifier) {
  pasteboard.clearContents();
  write(pasteboard);
  setSource(pasteboard, identifier);
}

std::optional<URL> fileURL(const Pasteboard& pasteboard) {
  std::optional<URL> last;
  for (const auto& item : pasteboard.items()) {
    auto text = item.string(kPasteboardTypeFileURL);
    if (!text) continue;
    auto url = URL::parse(*text);
    // A later match replaces an earlier one, while items that are unparsable or not files leave it
    // alone: file A, a web URL, file B gives B.
    if (url && url->isFileURL()) last = std::move(url);
  }
  return last;
}

PasteboardItem pasteboardItem(const URL& url) {
  PasteboardItem item;
  item.setString(kPasteboardTypeURL, url.absoluteString());
  if (url.isFileURL()) item.setString(kPasteboardTypeFileURL, url.absoluteString());
  item.setString(kPasteboardTypeString, url.absoluteString());
  return item;
}

}  // namespace nimbrel

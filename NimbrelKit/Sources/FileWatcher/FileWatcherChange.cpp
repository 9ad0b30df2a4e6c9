/*
 * Turns a set of change flags into readable text by testing it against a fixed table of named
 * flags.
 */
#include "FileWatcher/FileWatcherChange.h"

#include <string_view>
#include <utility>

namespace nimbrel {

std::string FileWatcherChange::description() const {
  // Table order decides output order, not bit order: 0x11000 gives "isFile, modified" although
  // modified is the lower bit. A new flag needs a row here to show up.
  static constexpr std::pair<const FileWatcherChange*, std::string_view> kNames[] = {
      {&isDirectory, "isDir"},
      {&isFile, "isFile"},
      {&isHardlink, "isHardlink"},
      {&isLastHardlink, "isLastHardlink"},
      {&isSymlink, "isSymlink"},
      {&created, "created"},
      {&modified, "modified"},
      {&removed, "removed"},
      {&renamed, "renamed"},
      {&changeOwner, "changeOwner"},
      {&finderInfoModified, "finderInfoModified"},
      {&inodeMetaModified, "inodeMetaModified"},
      {&xattrsModified, "xattrsModified"},
  };
  std::string text;
  for (const auto& [member, name] : kNames) {
    if (!contains(*member)) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

}  // namespace nimbrel

#pragma once

#include <cstdint>

namespace nimbrel {

// The inotify events every watch of the event source asks for.
std::uint32_t fileEventWatchMask();

// The file-event flags (FileEvent.h) of one inotify record's mask: the item
// flags of what happened plus isDir or isFile; 0 for a record that tells a
// caller nothing (IN_IGNORED, the watched directory's own deletion or move,
// which its parent's record reports). Symbolic links are not told apart here:
// inotify does not say, so the source asks the file system for created items.
std::uint32_t fileEventFlagsForInotifyMask(std::uint32_t mask);

}  // namespace nimbrel

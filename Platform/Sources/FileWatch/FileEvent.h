#pragma once

#include <cstdint>
#include <string>

namespace nimbrel {

// Flag bits of a file event. The values are the ones callers of the kit's
// file watcher already know, so they pass through unchanged.
namespace file_event_flags {
// The stream could not follow everything below `path`: rescan it.
inline constexpr std::uint32_t mustScanSubDirs = 0x1;
// Events were lost in this process (never set by this source; kept for callers).
inline constexpr std::uint32_t userDropped = 0x2;
// The kernel's event queue overflowed and dropped events (with mustScanSubDirs).
inline constexpr std::uint32_t kernelDropped = 0x4;
// The stream has delivered everything it can say about the time before it
// started (see FileEventStream's `sinceWhen`).
inline constexpr std::uint32_t historyDone = 0x10;
inline constexpr std::uint32_t itemCreated = 0x100;
inline constexpr std::uint32_t itemRemoved = 0x200;
inline constexpr std::uint32_t itemInodeMetaMod = 0x400;
inline constexpr std::uint32_t itemRenamed = 0x800;
inline constexpr std::uint32_t itemModified = 0x1000;
inline constexpr std::uint32_t itemFinderInfoMod = 0x2000;
inline constexpr std::uint32_t itemChangeOwner = 0x4000;
inline constexpr std::uint32_t itemXattrMod = 0x8000;
inline constexpr std::uint32_t itemIsFile = 0x10000;
inline constexpr std::uint32_t itemIsDir = 0x20000;
inline constexpr std::uint32_t itemIsSymlink = 0x40000;
inline constexpr std::uint32_t itemIsHardlink = 0x100000;
inline constexpr std::uint32_t itemIsLastHardlink = 0x200000;
}  // namespace file_event_flags

// "Only what happens from now on": the starting id of a stream that wants no
// history.
inline constexpr std::uint64_t kFileEventIdSinceNow = UINT64_MAX;

// One change below a watched root: a plain value.
struct FileEvent {
  std::uint64_t id = 0;  // rises across the events of the process and across runs
  std::string path;      // absolute when the root was given absolute
  std::uint32_t flags = 0;

  bool operator==(const FileEvent&) const = default;
};

}  // namespace nimbrel

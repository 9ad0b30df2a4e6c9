#pragma once

#include <cstdint>
#include <string>

#include "FileWatcher/FileWatcherChange.h"
#include "URL/URL.h"

namespace nimbrel {

// One event of a FileWatcher batch. A plain value.
struct FileWatcherEvent {
  std::uint64_t eventId = 0;
  std::string eventPath;
  FileWatcherChange change;

  // A file URL of `eventPath`.
  URL url() const;
  // The last path component of `url()`.
  std::string filename() const;
  // "<path> (<id>) changed: <change description>".
  std::string description() const;

  bool operator==(const FileWatcherEvent&) const = default;
};

}  // namespace nimbrel

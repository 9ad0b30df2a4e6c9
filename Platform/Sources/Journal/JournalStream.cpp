/*
 * Tells whether a file descriptor is the very stream that a "device:inode" text names, by parsing
 * both numbers and comparing them with what fstat reports.
 */
#include "Journal/JournalStream.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace nimbrel {

bool isJournalStream(int fd, const char* journalStream) {
  if (journalStream == nullptr) return false;
  const std::string_view text(journalStream);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  const char* end = text.data() + text.size();
  const auto parsedDevice = std::from_chars(text.data(), text.data() + colon, device);
  // Requiring the parse to end exactly at the colon rejects text such as "8x:12", which from_chars
  // alone would accept as 8.
  if (parsedDevice.ec != std::errc() || parsedDevice.ptr != text.data() + colon) return false;
  const auto parsedInode = std::from_chars(text.data() + colon + 1, end, inode);
  if (parsedInode.ec != std::errc() || parsedInode.ptr != end || colon + 1 == text.size()) {
    return false;
  }
  struct stat status {};
  // A descriptor that cannot be examined, such as a closed one, counts as no match.
  if (::fstat(fd, &status) != 0) return false;
  return status.st_dev == device && status.st_ino == inode;
}

bool isJournalStream(int fd) { return isJournalStream(fd, std::getenv("JOURNAL_STREAM")); }

}  // namespace nimbrel

/*
 * Turns a refused file's code, path and detail into readable text, with `fileKindText` supplying
 * the noun phrase for a mode.
 */
#include "FileSystem/FileKindError.h"

#include <sys/stat.h>

#include <utility>

namespace nimbrel {

FileKindError::FileKindError(Code code, std::string path, std::string detail)
    : code_(code), path_(std::move(path)), detail_(std::move(detail)) {}

std::string FileKindError::reason() const {
  if (code_ == notRegularFile) return "not a regular file (" + detail_ + ")";
  // Every code but `notRegularFile` lands here, so a new code needs its own branch.
  return "leads outside " + detail_;
}

std::string FileKindError::description() const {
  // "leads" is already a verb, so only the other reason takes "is".
  return path_ + (code_ == notRegularFile ? " is " : " ") + reason();
}

std::string fileKindText(unsigned mode) {
  // The mask drops permission bits, so 0100644 compares equal to S_IFREG.
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "a regular file";
    case S_IFDIR:
      return "a directory";
    case S_IFIFO:
      return "a FIFO";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
    case S_IFLNK:
      return "a symbolic link";
    default:
      return "an unknown kind of file";
  }
}

}  // namespace nimbrel

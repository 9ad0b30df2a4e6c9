/*
 * Forwards the steps of a file write to the real calls, leaving result and errno to the caller.
 * The shared instance is built on first use, which C++ makes thread-safe.
 */
#include "FileSystem/FileOperations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace nimbrel {

ssize_t FileOperations::write(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}

int FileOperations::fsync(int fd) { return ::fsync(fd); }

int FileOperations::rename(const char* from, const char* to) { return std::rename(from, to); }

int FileOperations::renameWithFlags(const char* from, const char* to, unsigned int flags) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

FileOperations& FileOperations::system() {
  static FileOperations operations;
  return operations;
}

}  // namespace nimbrel

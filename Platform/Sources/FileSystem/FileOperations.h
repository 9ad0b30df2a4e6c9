#pragma once

#include <sys/types.h>

#include <cstddef>

namespace nimbrel {

// The system calls behind a file write, as a seam: tests give a subclass
// that fails one step to show what a failure at that step leaves behind.
// Each member behaves as the system call it names (-1 and errno on failure;
// EINTR is retried by the caller). The system instance is stateless and
// safe from any thread.
class FileOperations {
 public:
  virtual ~FileOperations() = default;

  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual int fsync(int fd);
  virtual int rename(const char* from, const char* to);
  // renameat2(2) relative to the working directory, with RENAME_NOREPLACE
  // or RENAME_EXCHANGE in `flags`. EINVAL where the file system lacks them.
  virtual int renameWithFlags(const char* from, const char* to, unsigned int flags);

  // The real calls; lives for the process.
  static FileOperations& system();
};

}  // namespace nimbrel

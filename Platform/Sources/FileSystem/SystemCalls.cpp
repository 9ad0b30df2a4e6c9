/*
 * Wraps open, read and write so that EINTR is retried and failures come back as SystemError
 * values. The two Fully functions loop over short counts, advancing the pointer until the whole
 * size is done.
 */
#include "FileSystem/SystemCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include "Foundation/SystemError.h"

namespace nimbrel {

Result<UniqueFd> openFile(const std::filesystem::path& path, int flags, mode_t mode) {
  // O_CLOEXEC goes into the open call itself, so a program that another thread starts meanwhile
  // cannot inherit the descriptor.
  const int fd = retryingOnInterrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) return SystemError::fromErrno("open", path.string());
  return UniqueFd(fd);
}

Result<std::size_t> readSome(int fd, void* buffer, std::size_t size) {
  const ssize_t count = retryingOnInterrupt([&] { return ::read(fd, buffer, size); });
  if (count < 0) return SystemError::fromErrno("read");
  return static_cast<std::size_t>(count);
}

Result<std::size_t> readFully(int fd, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < size) {
    const ssize_t count =
        retryingOnInterrupt([&] { return ::read(fd, bytes + total, size - total); });
    if (count < 0) return SystemError::fromErrno("read");
    // End of file: the count stays short, so asking for 100 bytes with 60 left returns 60.
    if (count == 0) break;
    total += static_cast<std::size_t>(count);
  }
  return total;
}

Result<void> writeFully(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t count = retryingOnInterrupt([&] { return ::write(fd, bytes, size); });
    if (count < 0) return SystemError::fromErrno("write");
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return success();
}

}  // namespace nimbrel

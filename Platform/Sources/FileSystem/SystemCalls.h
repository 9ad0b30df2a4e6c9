#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "FileSystem/UniqueFd.h"
#include "Foundation/Result.h"

namespace nimbrel {

// Calls `call` again for as long as it fails with EINTR, and returns its last
// result with errno as that call left it. For system calls that report
// failure as -1 (read, write, open, connect, waitpid, poll, ...).
template <class Call>
auto retryingOnInterrupt(Call&& call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

// open(2) with O_CLOEXEC always added, retried on EINTR. The descriptor is
// owned by the result; SystemError("open", path) on failure.
Result<UniqueFd> openFile(const std::filesystem::path& path, int flags, mode_t mode = 0);

// One read(2) of at most `size` bytes, retried on EINTR: the count read, 0 at
// end of file, or SystemError("read") (EAGAIN included, for non-blocking
// descriptors).
Result<std::size_t> readSome(int fd, void* buffer, std::size_t size);

// Reads until `size` bytes have arrived or the end of the file: the count
// read (less than `size` only at the end). Retries EINTR and short reads.
Result<std::size_t> readFully(int fd, void* buffer, std::size_t size);

// Writes all `size` bytes, retrying EINTR and short writes; SystemError
// ("write") on the first other failure, with an unknown part written.
Result<void> writeFully(int fd, const void* data, std::size_t size);
inline Result<void> writeFully(int fd, std::string_view text) {
  return writeFully(fd, text.data(), text.size());
}

}  // namespace nimbrel

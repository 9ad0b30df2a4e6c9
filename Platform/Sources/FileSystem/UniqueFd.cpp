#include "FileSystem/UniqueFd.h"

#include <unistd.h>

namespace nimbrel {

void UniqueFd::reset(int fd) {
  // Not retried on EINTR: Linux releases the descriptor even then, and a retry
  // could close one another thread has just been given.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace nimbrel

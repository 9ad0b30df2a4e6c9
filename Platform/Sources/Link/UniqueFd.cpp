/*
 * Closes the descriptor it holds before taking over another one.
 */
#include "Link/UniqueFd.h"

#include <unistd.h>

namespace nimbrel {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace nimbrel

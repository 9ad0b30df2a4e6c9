#include "Dispatch/ThreadName.h"

#include <pthread.h>

#include <algorithm>
#include <array>

namespace nimbrel {

void nameThisThread(std::string_view name) noexcept {
  // The kernel keeps 15 bytes and a terminator; longer names are refused
  // outright, so they are cut here instead.
  std::array<char, 16> buffer{};
  const std::size_t length = std::min(name.size(), buffer.size() - 1);
  std::copy_n(name.data(), length, buffer.data());
  pthread_setname_np(pthread_self(), buffer.data());
}

}  // namespace nimbrel

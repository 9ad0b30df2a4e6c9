#include "Logging/ConsoleOutput.h"

#include <cerrno>
#include <mutex>

namespace nimbrel {
namespace {

// One lock for every console descriptor: lines written to the same pipe
// through different ConsoleOutput values still come out whole.
std::mutex& consoleLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void ConsoleOutput::write(std::string_view text) const {
  const std::lock_guard<std::mutex> guard(consoleLock());
  while (!text.empty()) {
    const ssize_t written = ::write(fd_, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace nimbrel

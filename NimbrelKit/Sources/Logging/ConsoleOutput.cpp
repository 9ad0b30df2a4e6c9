#include "Logging/ConsoleOutput.h"

#include <mutex>

#include "FileSystem/SystemCalls.h"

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
  if (writer_) {
    writer_->write(text);
    return;
  }
  const std::lock_guard<std::mutex> guard(consoleLock());
  if (file_) {
    file_->write(text);
    return;
  }
  // A console that cannot be written to has nowhere to report it.
  [[maybe_unused]] const auto written = writeFully(fd_, text);
}

}  // namespace nimbrel

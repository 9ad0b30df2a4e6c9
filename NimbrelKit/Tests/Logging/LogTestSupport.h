#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LogTestSupport/RecordingHandler.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel::testing {

// A pipe whose read end is drained by a thread of its own, so writers never
// block on a full pipe; `finish` closes the write end and returns all bytes.
class CapturePipe {
 public:
  CapturePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    readFd_ = fds[0];
    writeFd_ = fds[1];
    reader_ = std::thread([this] {
      char buffer[65536];
      while (true) {
        const ssize_t count = ::read(readFd_, buffer, sizeof buffer);
        if (count <= 0) break;
        text_.append(buffer, static_cast<std::size_t>(count));
      }
    });
  }
  ~CapturePipe() {
    if (writeFd_ >= 0) finish();
    ::close(readFd_);
  }
  CapturePipe(const CapturePipe&) = delete;
  CapturePipe& operator=(const CapturePipe&) = delete;

  int writeFd() const { return writeFd_; }

  std::string finish() {
    ::close(writeFd_);
    writeFd_ = -1;
    reader_.join();
    return text_;
  }

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
  std::thread reader_;
  std::string text_;
};

}  // namespace nimbrel::testing

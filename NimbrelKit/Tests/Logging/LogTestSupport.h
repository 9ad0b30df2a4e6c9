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

#include "Logging/LogHandler.h"

namespace nimbrel::testing {

// A handler that keeps every record it is given, for assertions.
class RecordingHandler final : public LogHandler {
 public:
  struct Record {
    Logger::Level level;
    std::string message;
    std::optional<Logger::Metadata> metadata;
    std::string file;
    std::string function;
    std::uint32_t line;
  };

  void log(Logger::Level level, const Logger::Message& message,
           const std::optional<Logger::Metadata>& metadata, std::string_view file,
           std::string_view function, std::uint32_t line) const override {
    const std::lock_guard<std::mutex> guard(mutex_);
    records_.push_back(
        {level, message.value, metadata, std::string(file), std::string(function), line});
  }

  std::vector<Record> records() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return records_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<Record> records_;
};

// A directory under the system's temporary directory, removed with its
// contents when the value goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbrel-log-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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

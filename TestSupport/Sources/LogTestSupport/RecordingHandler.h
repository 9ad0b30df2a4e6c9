#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Logging/LogHandler.h"

namespace nimbrel::testing {

// A log handler that keeps every record it is given, in memory, for tests to
// assert on. Safe from any thread.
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

  // A copy of every record so far, oldest first.
  std::vector<Record> records() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return records_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<Record> records_;
};

}  // namespace nimbrel::testing

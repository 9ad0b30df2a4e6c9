#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Dispatch/MainQueueDriver.h"
#include "Foundation/Value.h"
#include "LogTestSupport/RecordingHandler.h"
#include "Logging/LoggingSystem.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel::packaging_test {

// Every logger of the test process records into this handler; it is
// installed before any logger exists (file-level loggers are made on first use).
inline std::shared_ptr<testing::RecordingHandler> recorder() {
  static const auto handler = std::make_shared<testing::RecordingHandler>();
  return handler;
}

class RecordingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    LoggingSystem::setFactory([](const Logger::Category&, std::string_view,
                                 bool) -> std::shared_ptr<const LogHandler> { return recorder(); });
  }
};

// The messages recorded at `level` since `start` records.
inline std::vector<std::string> messagesSince(std::size_t start, Logger::Level level) {
  std::vector<std::string> messages;
  const auto records = recorder()->records();
  for (std::size_t i = start; i < records.size(); ++i) {
    if (records[i].level == level) messages.push_back(records[i].message);
  }
  return messages;
}

inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

inline Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }

// Drives the main queue until `condition` holds; fails the test after a
// generous time-out instead of hanging.
inline void runMainUntil(const std::function<bool()>& condition) {
  ASSERT_TRUE(runMainQueueUntil(condition, std::chrono::seconds(30)))
      << "the main queue never delivered";
}

// The source tree's resource bundle.
inline std::filesystem::path sourceResourceBundle() {
  const char* source = std::getenv("NIMBREL_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") / "NimbrelExtensions" /
         "Resources" / "NimbrelExtensions_NimbrelExtensions.bundle";
}

}  // namespace nimbrel::packaging_test

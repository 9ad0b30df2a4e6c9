/*
 * Installs a logging factory that ignores category and label and hands out one shared in-memory
 * handler.
 */
#include "LogTestSupport/RecordEveryLogger.h"

#include <gtest/gtest.h>

#include "Logging/LoggingSystem.h"

namespace nimbrel::testing {
namespace {

class RecordingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    LoggingSystem::setFactory(
        [](const Logger::Category&, std::string_view, bool) -> std::shared_ptr<const LogHandler> {
          return everyLoggerRecorder();
        });
  }
};

}  // namespace

std::shared_ptr<RecordingHandler> everyLoggerRecorder() {
  // Created on first call, so it is ready even when called during static initialisation.
  static const auto handler = std::make_shared<RecordingHandler>();
  return handler;
}

// Must run before RUN_ALL_TESTS; GoogleTest then owns and deletes the environment.
bool recordEveryLogger() {
  ::testing::AddGlobalTestEnvironment(new RecordingEnvironment);
  return true;
}

}  // namespace nimbrel::testing

#pragma once

#include <memory>

#include "LogTestSupport/RecordingHandler.h"

namespace nimbrel::testing {

// The handler that every logger of this test program records into once
// `recordEveryLogger()` has run. Lives for the whole process.
std::shared_ptr<RecordingHandler> everyLoggerRecorder();

// Registers a test environment that, before the first test, makes every
// logger of the program record into `everyLoggerRecorder()`. File-level
// loggers are made once, on first use, so no logger may exist before it
// runs. Returns true, for a namespace-scope initialiser.
bool recordEveryLogger();

}  // namespace nimbrel::testing

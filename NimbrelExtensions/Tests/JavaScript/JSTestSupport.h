#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "JavaScript/JSEngine.h"
#include "LogTestSupport/RecordingHandler.h"

namespace nimbrel {
// Shows values by their debug text in test failures.
void PrintTo(const Value& value, std::ostream* out);
}  // namespace nimbrel

namespace nimbrel::testing {

// The handler every logger of the test process records into (installed by
// a global test environment before any logger exists).
std::shared_ptr<RecordingHandler> recorder();

struct LoggedLine {
  Logger::Level level;
  std::string message;
  bool operator==(const LoggedLine&) const = default;
};
void PrintTo(const LoggedLine& line, std::ostream* out);

// `message` of an exception record without its location and stack.
std::string withoutLocation(const std::string& message);

// Records made since construction (or the last `reset`).
class LogMark {
 public:
  LogMark() { reset(); }
  void reset() { start_ = recorder()->records().size(); }
  std::vector<RecordingHandler::Record> records() const;
  std::vector<LoggedLine> lines(Logger::Level minimum = Logger::Level::debug) const;
  // The messages of warning records. Exception records keep only their
  // text: the location ("url:line:column: ") and the stack are left out,
  // so cases compare what was thrown; LocatedExceptionsTest checks the rest.
  std::vector<std::string> warnings() const;

 private:
  std::size_t start_ = 0;
};

// An engine with a helper object `T` defined:
//   T.value(text)   the value of the expression `text`
//   T.describe(v)   a type tag and the JSON of v, "Date <ms>", "Uint8Array 1,2"
//   T.echo(v)       v itself
class EngineTest : public ::testing::Test {
 protected:
  EngineTest();

  // The converted value of a JavaScript expression; nothing for undefined.
  std::optional<Value> evaluate(std::string_view expression);
  // What JavaScript sees of `value`, per T.describe.
  std::string describe(const Value& value);

  std::unique_ptr<JSEngine> engine = std::make_unique<JSEngine>();
  LogMark log;
};

}  // namespace nimbrel::testing

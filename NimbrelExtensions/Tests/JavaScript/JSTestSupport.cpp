/*
 * Gives the JavaScript tests an engine that already holds the helper object `T`, and a view of the
 * log that starts at a chosen mark. Expressions go in and values come out through `T`, so each
 * result crosses the engine's own conversion. A LogMark keeps just an index into the shared
 * recorder; lines() and warnings() filter what records() cuts from there on.
 */
#include "NimbrelExtensions/Tests/JavaScript/JSTestSupport.h"

#include <regex>

#include "LogTestSupport/RecordEveryLogger.h"

namespace nimbrel {
void PrintTo(const Value& value, std::ostream* out) { *out << value.debugDescription(); }
}  // namespace nimbrel

namespace nimbrel::testing {
namespace {

[[maybe_unused]] const bool kRecording = recordEveryLogger();

// The indirect `(0, eval)` runs the text in global scope, and the added parentheses make `{a: 1}`
// an object literal instead of a block.
constexpr std::string_view kHelpers = R"JS(
var T = {
  value: function (text) { return (0, eval)('(' + text + ')'); },
  echo: function (v) { return v; },
  describe: function (v) {
    var tag = Object.prototype.toString.call(v).slice(8, -1);
    if (v instanceof Date) return tag + ' ' + v.getTime();
    if (v instanceof Uint8Array) return tag + ' ' + Array.prototype.join.call(v, ',');
    return tag + ' ' + JSON.stringify(v);
  }
};
)JS";

}  // namespace

std::shared_ptr<RecordingHandler> recorder() { return everyLoggerRecorder(); }

void PrintTo(const LoggedLine& line, std::ostream* out) {
  *out << static_cast<int>(line.level) << ": " << line.message;
}

std::vector<RecordingHandler::Record> LogMark::records() const {
  auto all = recorder()->records();
  // The recorder's list must still hold at least `start_` records, or this range would begin past
  // its end.
  return {all.begin() + static_cast<std::ptrdiff_t>(start_), all.end()};
}

std::vector<LoggedLine> LogMark::lines(Logger::Level minimum) const {
  std::vector<LoggedLine> result;
  for (const auto& record : records()) {
    if (record.level >= minimum) result.push_back({record.level, record.message});
  }
  return result;
}

std::vector<std::string> LogMark::warnings() const {
  std::vector<std::string> result;
  for (const auto& record : records()) {
    if (record.level == Logger::Level::warning) result.push_back(withoutLocation(record.message));
  }
  return result;
}

std::string withoutLocation(const std::string& message) {
  // For example, "JavaScript exception: a.js:3:7: Error: x" followed by stack lines becomes
  // "JavaScript exception: Error: x". A message of another form comes back whole.
  static const std::regex located(
      R"(^(JavaScript exception: )(?:\S+?:\d+(?::\d+)?: )?([^\n]*)(?:\n[\s\S]*)?$)");
  std::smatch match;
  if (!std::regex_match(message, match, located)) return message;
  return match[1].str() + match[2].str();
}

EngineTest::EngineTest() {
  // The helpers load before the mark is set, so whatever that logs stays out of a test's records.
  engine->setSource(kHelpers, "test://helpers.js");
  log.reset();
}

std::optional<Value> EngineTest::evaluate(std::string_view expression) {
  return engine->call("T", "value", {Value(expression)}, nullptr);
}

std::string EngineTest::describe(const Value& value) {
  const auto described = engine->call("T", "describe", {value}, nullptr);
  if (!described || described->stringValue() == nullptr) return "<no description>";
  return *described->stringValue();
}

}  // namespace nimbrel::testing

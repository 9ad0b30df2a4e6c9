/*
 * Checks what NimbrelAPI logs, shows and answers for one message at a time. The fixture's dispatch
 * sends the message, picks out the log records it caused, tries the filter the view was given and
 * returns everything as an Outcome. Log records come from a recorder shared by the whole program,
 * while view and api are made anew for each test. FakeView overrides only the plain showList, so
 * lists arrive there as bare items.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "API/NimbrelAPI.h"
#include "LogTestSupport/RecordEveryLogger.h"

namespace nimbrel {
namespace {

// Called for its effect while the program's globals are set up, so that recording is on before the
// tests run. Nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool kRecording = testing::recordEveryLogger();
std::shared_ptr<testing::RecordingHandler> recorder() { return testing::everyLoggerRecorder(); }

struct LoggedLine {
  Logger::Level level;
  std::string message;
  // Lets EXPECT_EQ compare whole vectors of lines, so level, text and order all count.
  bool operator==(const LoggedLine&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a mismatch as the
// level's number and the message; it has to stay in the namespace of LoggedLine.
void PrintTo(const LoggedLine& line, std::ostream* out) {
  *out << static_cast<int>(line.level) << ": " << line.message;
}

class FakeAppManager final : public NimbrelAppManager {
 public:
  std::string applicationName() const override { return "Test"; }
};

class FakeView final : public NimbrelExtensionView {
 public:
  void showList(std::vector<ListItem> items, ListFilter filter) override {
    shown.push_back(std::move(items));
    lastFilter = std::move(filter);
  }
  std::vector<std::vector<ListItem>> shown;
  ListFilter lastFilter;
};

// Runs one dispatch and collects what it logged, showed and answered.
struct Outcome {
  std::vector<LoggedLine> lines;
  std::vector<Result<Value>> answers;
  std::vector<Result<CallbackParameters>> callbacks;
};

class NimbrelAPITest : public ::testing::Test {
 protected:
  Outcome dispatch(std::string_view nameSpace, std::string_view method, const Dictionary& arguments,
                   const Dictionary& callbackInfo = {}) {
    // The recorder still holds the records of earlier calls, so this call's records are those past
    // the count taken here: with 5 before and 7 after, indexes 5 and 6.
    const std::size_t before = recorder()->records().size();
    Outcome outcome;
    // Shared with the callback because the view stores its filter beyond this call, and a filter
    // used later still needs a place to report to. The answers go straight into the local outcome,
    // so they must arrive before dispatchMessage returns.
    auto callbacks = std::make_shared<std::vector<Result<CallbackParameters>>>();
    api.dispatchMessage(
        ExtensionCall{std::string(nameSpace), std::string(method), arguments, "ID", callbackInfo},
        [callbacks](Result<CallbackParameters> result) { callbacks->push_back(std::move(result)); },
        [&](Result<Value> answer) { outcome.answers.push_back(std::move(answer)); });
    const auto records = recorder()->records();
    for (std::size_t i = before; i < records.size(); ++i) {
      outcome.lines.push_back({records[i].level, records[i].message});
    }
    // Stands for a user typing "ab". It comes after the log lines were gathered, so lines holds
    // nothing the filter might log, and before callbacks is copied, so what the filter reports is
    // included. The view is null in the test that drops it.
    if (view && view->lastFilter) view->lastFilter("ab");
    outcome.callbacks = *callbacks;
    return outcome;
  }

  std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
  NimbrelAPI api{std::make_shared<FakeAppManager>(), view};
};

using Level = Logger::Level;

TEST_F(NimbrelAPITest, AnswersEveryMessageExactlyOnceWithTheLoggedTexts) {
  struct Case {
    const char* name;
    std::string nameSpace;
    std::string method;
    Dictionary arguments;
    // The complete log of the call in order; one extra line fails the case.
    std::vector<LoggedLine> lines;
    std::optional<std::string> failure;  // nothing: success true
  };
  // In each case the call's signature is logged first, at debug level. The warning then tells a
  // method no namespace has ("close") from one that belongs to another namespace
  // ("debug.showList"), while the failure text has one form for both. Malformed items add no
  // second line: only the answer reports them.
  const Case cases[] = {
      {"debug ping",
       "debug",
       "ping",
       Dictionary{{"x", 1}},
       {{Level::debug, R"(debug.ping(["x": 1]))"}, {Level::info, R"(debug pong: ["x": 1])"}},
       std::nullopt},
      {"debug log",
       "debug",
       "log",
       Dictionary{{"message", "hello"}},
       {{Level::debug, R"(debug.log(["message": "hello"]))"}, {Level::info, "log: hello"}},
       std::nullopt},
      {"debug log without message",
       "debug",
       "log",
       Dictionary{},
       {{Level::debug, "debug.log([:])"}, {Level::info, "log: nil"}},
       std::nullopt},
      {"capitalised namespace is unknown",
       "Debug",
       "ping",
       Dictionary{},
       {{Level::debug, "Debug.ping([:])"}, {Level::warning, "Unknown namespace: Debug"}},
       R"(Unknown method Debug.ping: the launcher has no namespace "Debug")"},
      {"unknown method",
       "ui",
       "close",
       Dictionary{},
       {{Level::debug, "ui.close([:])"}, {Level::warning, "Unknown methodName: close"}},
       R"(Unknown method ui.close: the namespace "ui" has no method "close")"},
      {"debug showList is unhandled",
       "debug",
       "showList",
       Dictionary{},
       {{Level::debug, "debug.showList([:])"},
        {Level::warning, "Unhandled message: debug.showList([:])"}},
       R"(Unknown method debug.showList: the namespace "debug" has no method "showList")"},
      {"ui ping is unhandled",
       "ui",
       "ping",
       Dictionary{},
       {{Level::debug, "ui.ping([:])"}, {Level::warning, "Unhandled message: ui.ping([:])"}},
       R"(Unknown method ui.ping: the namespace "ui" has no method "ping")"},
      {"missing items: no trace, a failure",
       "ui",
       "showList",
       Dictionary{},
       {{Level::debug, "ui.showList([:])"}},
       "Malformed items for ui.showList([:])"},
      {"items not dictionaries",
       "ui",
       "showList",
       Dictionary{{"items", Value::Array{1}}},
       {{Level::debug, R"(ui.showList(["items": [1]]))"}},
       R"(Malformed items for ui.showList(["items": [1]]))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = dispatch(c.nameSpace, c.method, c.arguments);
    EXPECT_EQ(outcome.lines, c.lines);
    // Exactly one answer: none would leave the caller waiting, and front() below needs an element.
    ASSERT_EQ(outcome.answers.size(), 1u);
    const auto& answer = outcome.answers.front();
    if (c.failure) {
      ASSERT_FALSE(answer.ok());
      ASSERT_TRUE(answer.error().is<NimbrelError>());
      EXPECT_EQ(answer.error().localizedDescription(), *c.failure);
    } else {
      ASSERT_TRUE(answer.ok());
      EXPECT_EQ(*answer, Value(true));
    }
    // All cases share one view, so this also covers the cases before: none of them may have shown
    // a list.
    EXPECT_TRUE(view->shown.empty());
  }
}

// Without its subtitle a row lacks a required key, which makes it the incomplete row of the
// skipping test.
Value item(const char* id, bool withSubtitle = true) {
  Dictionary row{{"id", id}, {"title", std::string("Title ") + id}};
  if (withSubtitle) row.set("subtitle", "Sub");
  return row;
}

TEST_F(NimbrelAPITest, ShowListSkipsIncompleteRowsAndAnswersTrue) {
  const Outcome outcome =
      dispatch("ui", "showList",
               Dictionary{{"items", Value::Array{item("a"), item("b", false), item("c")}}});
  ASSERT_EQ(view->shown.size(), 1u);
  // Row b has no subtitle and is dropped; a and c keep their order, and the answer is true all the
  // same.
  const std::vector<ListItem> expected{{"a", "Title a", "Sub"}, {"c", "Title c", "Sub"}};
  EXPECT_EQ(view->shown.front(), expected);
  ASSERT_EQ(outcome.answers.size(), 1u);
  EXPECT_EQ(*outcome.answers.front(), Value(true));
  EXPECT_TRUE(outcome.callbacks.empty()) << "without \"filter\" the filter callback does nothing";
}

TEST_F(NimbrelAPITest, FilterKeyPresenceInstallsAOnceFilterCallback) {
  // The value of "filter" is not looked at: false still asks for filtering.
  const Outcome outcome = dispatch("ui", "showList", Dictionary{{"items", Value::Array{item("a")}}},
                                   Dictionary{{"filter", false}});
  // dispatch called the filter once, with "ab", and that text comes back below as the event's
  // data.
  ASSERT_EQ(outcome.callbacks.size(), 1u);
  ASSERT_TRUE(outcome.callbacks.front().ok());
  const CallbackParameters& parameters = *outcome.callbacks.front();
  EXPECT_EQ(parameters.type, "filter");
  EXPECT_EQ(parameters.data, Value("ab"));
  EXPECT_EQ(parameters.mode, CallbackMode::once);
  EXPECT_EQ(*outcome.answers.front(), Value(true));
}

TEST_F(NimbrelAPITest, AGoneViewShowsNothingButTheListIsStillAnswered) {
  // Drops the fixture's pointer before the call. dispatch checks it for null, so no filter is
  // tried here.
  view.reset();
  const Outcome outcome =
      dispatch("ui", "showList", Dictionary{{"items", Value::Array{item("a")}}});
  ASSERT_EQ(outcome.answers.size(), 1u);
  EXPECT_EQ(*outcome.answers.front(), Value(true));
}

// Spelling and case must match exactly: "keepalive" fails on one letter. Unknown or empty text
// gives no mode at all, not a default, so the caller has to decide. rawValue goes the other way
// and yields the spelling that is accepted here.
TEST(CallbackMode, ReadsOnlyTheExactSpellings) {
  EXPECT_EQ(callbackModeFromRawValue("once"), CallbackMode::once);
  EXPECT_EQ(callbackModeFromRawValue("keepAlive"), CallbackMode::keepAlive);
  EXPECT_EQ(callbackModeFromRawValue("keepalive"), std::nullopt);
  EXPECT_EQ(callbackModeFromRawValue(""), std::nullopt);
  EXPECT_EQ(rawValue(CallbackMode::keepAlive), "keepAlive");
}

}  // namespace
}  // namespace nimbrel

/*
 * Exercises the global JavaScript function __NimbrelAPI__, through which scripts hand calls to
 * native code, and the way results travel back. A script run through evaluate or setSource reaches
 * the installed handler, which in most tests parks the call in a vector; the test inspects the
 * converted arguments and then runs the parked callback or completion by hand. Those wrappers
 * enter JavaScript again, where functions made by record append their name and arguments to the
 * global array received, which is read back as a Value. Log output is checked as well, so tests
 * clear the log just before the step they measure.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "Errors/NimbrelError.h"
#include "NimbrelExtensions/Tests/JavaScript/JSTestSupport.h"

namespace nimbrel::testing {
namespace {

using Level = Logger::Level;

// One call as the handler got it, its callback and completion still runnable. recordingHandler
// fills it by position, so the order of the fields must match the list there.
struct Captured {
  std::string nameSpace;
  std::string method;
  Dictionary arguments;
  JSCallback callback;
  Dictionary callbackInfo;
  JSCompletion completion;
  std::string callbackId;
};

class APIFunctionTest : public EngineTest {
 protected:
  // The script comes after the handler and defines received and record as globals, so later
  // scripts can use them. Clearing the log last keeps records of this setup out of what the tests
  // compare.
  APIFunctionTest() {
    engine->setAPIHandler(recordingHandler(calls));
    engine->setSource(R"JS(
      var received = [];
      function record(name) {
        return function () {
          received.push([name].concat(Array.prototype.slice.call(arguments)));
        };
      }
    )JS",
                      "test://api.js");
    log.reset();
  }

  // The returned handler keeps a reference to the vector, not a copy, so the vector must live as
  // long as calls can arrive. It takes no lock, and a new call may move the elements, which ends
  // references into the vector.
  static JSAPIHandler recordingHandler(std::vector<Captured>& into) {
    return [&into](ExtensionCall call, JSCallback callback, JSCompletion completion) {
      into.push_back({std::move(call.nameSpace), std::move(call.method), std::move(call.arguments),
                      std::move(callback), std::move(call.callbackInfo), std::move(completion),
                      std::move(call.callbackId)});
    };
  }

  Value received() { return evaluate("received").value_or(Value("<none>")); }

  std::vector<Captured> calls;
};

TEST_F(APIFunctionTest, HandsConvertedArgumentsToTheHandlerAndReturnsAtOnce) {
  // The function gives JavaScript undefined, which evaluate reports as no value. Neither recorded
  // function runs here, because the handler only stores them.
  EXPECT_FALSE(evaluate("__NimbrelAPI__('N', 'M', {count: 3}, record('cb'), {filter: true},"
                        " record('done'))")
                   .has_value());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].nameSpace, "N");
  EXPECT_EQ(calls[0].method, "M");
  EXPECT_EQ(calls[0].arguments, (Dictionary{{"count", 3}}));
  EXPECT_EQ(calls[0].callbackInfo, (Dictionary{{"filter", true}}));
  // Each call gets its own callback id where it is made.
  (void)evaluate("__NimbrelAPI__('N', 'M', {})");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].callbackId.size(), 36u);
  EXPECT_NE(calls[0].callbackId, calls[1].callbackId);

  bool found = false;
  // Other records may lie in the log, the second call's among them, so the loop searches for the
  // one text. That text holds the arguments but not the callback info.
  for (const auto& record : log.records()) {
    if (record.message != R"(Call from JS: N.M(["count": 3]))") continue;
    found = true;
    EXPECT_EQ(record.level, Level::debug);
    EXPECT_EQ(record.function, "setAPIHandler(handler:)");
  }
  EXPECT_TRUE(found);
}

// The record of a call keeps little of what the extension sent: long texts
// cut at 1 KB with their whole size, and the user's own data (clipboard
// texts, preference values, request bodies) as its size only. The call
// itself carries everything.
TEST_F(APIFunctionTest, CallRecordsAreCutAndKeepNoUserData) {
  struct Case {
    const char* call;
    std::string record;
  };
  // The 1024 bytes are counted after "Call from JS: ". In the first case 23 of them go to the text
  // from debug.log up to the quote that opens the message, leaving 1001 letters; the whole size is
  // 23 + 5000 + 3 closing characters = 5026.
  const Case cases[] = {
      {"__NimbrelAPI__('debug', 'log', {message: 'a'.repeat(5000)})",
       "Call from JS: debug.log([\"message\": \"" + std::string(1024 - 23, 'a') + "… (5026 bytes)"},
      {"__NimbrelAPI__('clipboard', 'copy', {text: 'secret words'})",
       R"(Call from JS: clipboard.copy(["text": "<12 bytes>"]))"},
      {"__NimbrelAPI__('preferences', 'set', {key: 'token', value: 'hunter2'})",
       R"(Call from JS: preferences.set(["key": "token", "value": "<7 bytes>"]))"},
      {"__NimbrelAPI__('network', 'fetch', {url: 'https://example.com', body: 'x=1'})",
       R"(Call from JS: network.fetch(["url": "https://example.com", "body": "<redacted>"]))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Both stores are emptied per case, so exactly one call and one record are expected from each.
    // The calls of the last case stay behind for the check after the loop.
    log.reset();
    calls.clear();
    (void)evaluate(c.call);
    ASSERT_EQ(calls.size(), 1u);
    std::vector<std::string> records;
    for (const auto& record : log.records()) {
      if (record.message.starts_with("Call from JS: ")) records.push_back(record.message);
    }
    EXPECT_EQ(records, std::vector<std::string>{c.record});
  }
  // The last case is the network one: its record says "<redacted>", yet the handler still holds
  // the body x=1, three bytes long.
  EXPECT_EQ(calls[0].arguments.find("body")->stringValue()->size(), 3u);
}

TEST_F(APIFunctionTest, ArgumentConversionFallsBackToTextAndEmptyDictionaries) {
  struct Case {
    const char* arguments;
    const char* nameSpace;
    const char* method;
    Dictionary callArguments;
    Dictionary callbackInfo;
    std::vector<std::string> warnings;
  };
  // Namespace and method are turned into text as JavaScript's String conversion would, so missing
  // arguments become "undefined" and 1 becomes "1". An array, a Date or a number where a
  // dictionary belongs gives an empty one without a warning. A symbol has no implicit text form:
  // it leaves an empty namespace and one warning, and the call still goes through.
  const Case cases[] = {
      {"", "undefined", "undefined", {}, {}, {}},
      {"1, null, [1], 'x', 5", "1", "null", {}, {}, {}},
      {"'n', 'm', new Date(0), undefined, {a: {b: [1]}}",
       "n",
       "m",
       {},
       Dictionary{{"a", Dictionary{{"b", Value::Array{1}}}}},
       {}},
      {"Symbol('s'), 'm'",
       "",
       "m",
       {},
       {},
       {"JavaScript exception: TypeError: Cannot convert a symbol to a string"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    calls.clear();
    log.reset();
    (void)evaluate(std::string("__NimbrelAPI__(") + c.arguments + ")");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].nameSpace, c.nameSpace);
    EXPECT_EQ(calls[0].method, c.method);
    EXPECT_EQ(calls[0].arguments, c.callArguments);
    EXPECT_EQ(calls[0].callbackInfo, c.callbackInfo);
    EXPECT_EQ(log.warnings(), c.warnings);
  }
}

TEST_F(APIFunctionTest, OwnProtoKeysArriveAsDataAndUnconvertibleCallsAreRefused) {
  struct Case {
    const char* arguments;
    const char* callbackInfo;
    // The handler's arguments, or the text the completion was refused with.
    std::variant<Dictionary, std::string> outcome;
  };
  // JSON.parse makes "__proto__" an own key, whereas an object literal would set the prototype.
  // The long array is sparse, so it costs little to build, and its 4294967295 elements already
  // pass the limit. The string of 2 ** 24 bytes equals the byte limit by itself, and the expected
  // total lies 3 above it. The cycle sits in the callback info, which shows that this argument can
  // refuse a call too.
  const Case cases[] = {
      {"JSON.parse('{\"__proto__\": 1, \"a\": 1}')", "{}", Dictionary{{"__proto__", 1}, {"a", 1}}},
      {"JSON.parse('{\"__proto__\": {\"x\": [2]}}')", "{}",
       Dictionary{{"__proto__", Dictionary{{"x", Value::Array{2}}}}}},
      {"{v: new Array(2 ** 32 - 1)}", "{}",
       "JavaScript value has more than the limit of 1048576 elements (4294967297 or more)"},
      {"{}", "(function () { var c = {}; c.c = c; return c; })()",
       "JavaScript value contains itself (a cycle)"},
      {"{s: 'x'.repeat(2 ** 24)}", "{}",
       "JavaScript value is larger than the limit of 16777216 bytes (16777219 or more)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    calls.clear();
    (void)evaluate("received = []");
    log.reset();
    (void)evaluate(std::string("__NimbrelAPI__('N', 'M', ") + c.arguments + ", null, " +
                   c.callbackInfo + ", record('done'))");
    if (const auto* arguments = std::get_if<Dictionary>(&c.outcome)) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].arguments, *arguments);
      EXPECT_TRUE(log.warnings().empty());
      continue;
    }
    const auto& refusal = std::get<std::string>(c.outcome);
    EXPECT_TRUE(calls.empty());
    // A refusal is told twice: to the script through its completion, with null as result and the
    // reason as error, and to the log with the name of the call in front.
    EXPECT_EQ(received(), Value(Value::Array{Value::Array{"done", Value(), refusal}}));
    EXPECT_EQ(log.warnings(), (std::vector<std::string>{"Call from JS refused: N.M: " + refusal}));
  }
}

TEST_F(APIFunctionTest, ResultsAreLaidOutAsTheFunctionsArguments) {
  (void)evaluate("__NimbrelAPI__('N', 'M', {}, record('cb'), {}, record('done'))");
  ASSERT_EQ(calls.size(), 1u);
  const Captured& call = calls[0];
  // A completion passes (result, error) and a callback passes (type, argument, error), with null
  // in the unused places. An error arrives as its message text, and both wrappers can be run more
  // than once.
  call.completion(Value(Dictionary{{"r", 1}}));
  call.completion(NimbrelError("nope"));
  call.callback(JSCallbackEvent{"filter", Value("ab")});
  call.callback(JSCallbackEvent{"t", std::nullopt});
  call.callback(NimbrelError("broken"));
  EXPECT_EQ(received(), Value(Value::Array{
                            Value::Array{"done", Dictionary{{"r", 1}}, Value()},
                            Value::Array{"done", Value(), "nope"},
                            Value::Array{"cb", "filter", "ab", Value()},
                            Value::Array{"cb", "t", Value(), Value()},
                            Value::Array{"cb", Value(), Value(), "broken"},
                        }));
  EXPECT_TRUE(log.warnings().empty());
}

TEST_F(APIFunctionTest, AbsentCallbackAndCompletionDropResults) {
  (void)evaluate("__NimbrelAPI__('N', 'M', {}, null)");
  ASSERT_EQ(calls.size(), 1u);
  log.reset();
  // Passing null for the callback leaves an empty wrapper, which must be tested before use. The
  // completion is different: it can be run even though the script gave none, and then only writes
  // a debug record.
  EXPECT_FALSE(calls[0].callback);
  calls[0].completion(Value(1));
  calls[0].completion(NimbrelError("nope"));
  const auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record.level, Level::debug);
    EXPECT_EQ(record.message, "No JS completion handler defined for: N.M([:])");
    EXPECT_EQ(record.function, "setAPIHandler(handler:)");
  }
  EXPECT_EQ(received(), Value(Value::Array{}));
}

TEST_F(APIFunctionTest, CompletionCalledInsideTheHandlerRunsBeforeTheCallReturns) {
  engine->setAPIHandler([](ExtensionCall call, JSCallback, JSCompletion completion) {
    completion(Value(std::move(call.arguments)));
  });
  // The length is read in the same script right after the call, so a result of 1 proves that done
  // had already run by then. Running it later would give 0.
  EXPECT_EQ(evaluate("(function () { __NimbrelAPI__('a', 'b', {x: 1}, null, {}, record('done'));"
                     " return received.length; })()"),
            Value(1));
  EXPECT_EQ(received(), Value(Value::Array{Value::Array{"done", Dictionary{{"x", 1}}, Value()}}));
}

TEST_F(APIFunctionTest, FaultsInsideJavaScriptFunctionsAreLogged) {
  (void)evaluate(
      "__NimbrelAPI__('N', 'M', {}, 5, {}, function () { throw new Error('in done'); })");
  ASSERT_EQ(calls.size(), 1u);
  // The 5 passed as callback is not turned away when the call is made; it fails only when run.
  // Each fault ends as a warning instead of reaching the native caller, so the second wrapper
  // still runs after the first has thrown.
  calls[0].completion(Value(1));
  calls[0].callback(JSCallbackEvent{"t", std::nullopt});
  EXPECT_EQ(log.warnings(), (std::vector<std::string>{
                                "JavaScript exception: Error: in done",
                                "JavaScript exception: TypeError: 5 is not a function",
                            }));
}

TEST_F(APIFunctionTest, SecondHandlerReplacesTheFirstForEveryReference) {
  // The reference is saved while the first handler is installed. Calls through it must reach the
  // second handler, so the function has to look up its handler at call time.
  engine->setSource("var saved = __NimbrelAPI__;", "");
  std::vector<Captured> second;
  engine->setAPIHandler(recordingHandler(second));
  (void)evaluate("__NimbrelAPI__('via', 'global', {})");
  (void)evaluate("saved('via', 'saved', {})");
  (void)evaluate("saved.call(null, 'via', 'call', {})");
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].method, "global");
  EXPECT_EQ(second[1].method, "saved");
  EXPECT_EQ(second[2].method, "call");
  EXPECT_EQ(evaluate("typeof __NimbrelAPI__"), Value("function"));
}

TEST_F(APIFunctionTest, CallsDuringEvaluationAndPromiseJobsReachTheHandler) {
  engine->setSource(
      "__NimbrelAPI__('top', 'level', {});"
      "Promise.resolve().then(function () { __NimbrelAPI__('in', 'job', {}); });",
      "test://start.js");
  // The promise job has run by the time setSource returns, which is why both calls can be counted
  // at once and in this order.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].nameSpace, "top");
  EXPECT_EQ(calls[1].nameSpace, "in");
}

TEST_F(APIFunctionTest, WrappersOutlivingTheEngineDoNothing) {
  (void)evaluate("__NimbrelAPI__('N', 'M', {}, record('cb'), {}, record('done'))");
  ASSERT_EQ(calls.size(), 1u);
  // Moving the call out keeps its wrappers alive past the engine. Running them and then destroying
  // them, by assigning an empty Captured, must both work with no engine left.
  Captured kept = std::move(calls[0]);
  calls.clear();
  engine.reset();
  log.reset();
  kept.completion(Value(1));
  kept.callback(JSCallbackEvent{"t", std::nullopt});
  kept = Captured{};
  EXPECT_TRUE(log.records().empty());
}

TEST_F(APIFunctionTest, EnteredFromSeveralThreadsAtOnce) {
  std::mutex mutex;
  std::vector<JSCompletion> completions;
  engine->setAPIHandler([&](ExtensionCall, JSCallback, JSCompletion completion) {
    // The lock guards the growth of the vector. The scripts that add to it have finished before
    // the threads start, and from then on each thread reads its own elements until both are
    // joined.
    const std::lock_guard<std::mutex> guard(mutex);
    completions.push_back(std::move(completion));
  });
  engine->setSource(R"JS(
    var total = 0, calls = 0;
    var G = {
      count: function () { calls += 1; },
      churn: function () {
        var garbage = [];
        for (var i = 0; i < 20000; i++) garbage.push({i: i, s: 'x' + i});
        return garbage.length;
      }
    };
    for (var i = 0; i < 200; i++) {
      __NimbrelAPI__('t', 'add', {i: i}, null, {}, function (value) { total += value.n; });
    }
  )JS",
                    "test://threads.js");
  ASSERT_EQ(completions.size(), 200u);

  // One thread takes the even indices and the other the odd ones. Multiples of 10 are even, so
  // only the first thread calls count: 0, 10, up to 190, which makes 20 calls. Every completion
  // adds 1, so total ends at 200.
  const auto complete = [&](std::size_t from) {
    for (std::size_t i = from; i < completions.size(); i += 2) {
      completions[i](Value(Dictionary{{"n", 1}, {"pad", Value::Array{"a", "b", 3}}}));
      if (i % 10 == 0) (void)engine->call("G", "count", {}, nullptr);
    }
  };
  std::thread first(complete, 0);
  std::thread second(complete, 1);
  for (int round = 0; round < 10; ++round) {
    // Building 20000 objects per round makes garbage while the other threads enter the same
    // engine, so collection can fall between their conversions.
    EXPECT_EQ(engine->call("G", "churn", {}, nullptr), Value(20000));
  }
  first.join();
  second.join();
  completions.clear();  // releases happen on this thread, applied at the next entry
  EXPECT_EQ(evaluate("[total, calls]"), Value(Value::Array{200, 20}));
  EXPECT_TRUE(log.warnings().empty());
}

// Records what the control entry was asked.
class RecordingControl final : public JSServiceControl {
 public:
  void console(std::string level, std::string message) override {
    seen.push_back("console " + level + " " + message);
  }
  void reportError(std::string message) override { seen.push_back("error " + message); }
  void setTimer(std::int64_t id, double delay, bool repeat, JSCallback fire) override {
    seen.push_back("setTimer " + std::to_string(id) + " " + std::to_string(delay) + " " +
                   (repeat ? "repeat" : "once"));
    timer = std::move(fire);
  }
  void clearTimer(std::int64_t id) override { seen.push_back("clearTimer " + std::to_string(id)); }

  std::vector<std::string> seen;
  JSCallback timer;
};

TEST_F(APIFunctionTest, TheControlEntryIsLentToTheAPIFileAlone) {
  auto control = std::make_shared<RecordingControl>();
  engine->setServiceControl(control);
  // The file keeps the entry but does not delete the global itself.
  ASSERT_TRUE(engine->evaluateAPIFile(R"JS(
    var kept = __NimbrelService__;
    kept.console("warn", "from the file");
  )JS",
                                      "test://api/index.js"));
  // The global is gone once the file has been evaluated, though the object stays usable through
  // the variable kept.
  EXPECT_EQ(evaluate("typeof __NimbrelService__"), Value("undefined"));
  (void)evaluate(
      "kept.error('e'), kept.setTimer(7, 25, true, record('fired')), kept.clearTimer(7),"
      " kept.setTimer(8, 1, false, null)");
  // Timer 8 is absent because its function was null: such a request is dropped without a warning.
  // The delay shows six decimals because std::to_string formats a double that way.
  EXPECT_EQ(control->seen,
            (std::vector<std::string>{"console warn from the file", "error e",
                                      "setTimer 7 25.000000 repeat", "clearTimer 7"}));
  ASSERT_TRUE(control->timer);
  control->timer(JSCallbackEvent{"fire", std::nullopt});
  EXPECT_EQ(received(), Value(Value::Array{Value::Array{"fired", "fire", Value(), Value()}}));
  // Nothing reaches a control that is gone.
  control.reset();
  (void)evaluate("kept.console('log', 'dropped')");
  EXPECT_TRUE(log.warnings().empty());
}

}  // namespace
}  // namespace nimbrel::testing

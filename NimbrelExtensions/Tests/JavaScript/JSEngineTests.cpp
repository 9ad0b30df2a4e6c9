/*
 * Exercises an engine from construction to destruction: the lines it logs, evaluating scripts,
 * calling JavaScript functions with a completion appended, and running several pieces of work in
 * one entry. Tests on the EngineTest fixture run JavaScript through `engine`, read state back with
 * `evaluate`, and check what was recorded through `log`. CallTest adds a JavaScript object F whose
 * functions either record how they were called or finish in a way chosen by name. Loops that
 * compare warnings reset the log mark before each case, because they compare the whole list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Errors/NimbrelError.h"
#include "NimbrelExtensions/Tests/JavaScript/JSTestSupport.h"

namespace nimbrel::testing {
namespace {

using Level = Logger::Level;

TEST(JSEngineLifecycleTest, LogsInitAndDeinitWithTheirLabels) {
  // The mark is taken before the engine exists so that both records count, and the inner block
  // destroys the engine before they are read.
  LogMark log;
  { JSEngine engine; }
  const auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "Init");
  EXPECT_EQ(records[0].function, "init()");
  EXPECT_EQ(records[0].level, Level::info);
  EXPECT_EQ(records[1].message, "Deinit");
  EXPECT_EQ(records[1].function, "deinit");
}

using EvaluationTest = EngineTest;

TEST_F(EvaluationTest, TopLevelExceptionIsLoggedOnceAndStopsOnlyThatScript) {
  engine->setSource("var before = 1; throw new TypeError('boom'); var after = 2;", "test://a.js");
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Level::warning);
  // This reads the raw record because `warnings()` strips the location and stack. Column 36 is the
  // parenthesis after `TypeError`, counting from one.
  EXPECT_EQ(
      records[0].message,
      "JavaScript exception: test://a.js:1:36: TypeError: boom\nglobal code@test://a.js:1:36");
  EXPECT_EQ(records[0].function, "init()");

  // `before` keeps the value assigned ahead of the throw. `after` is hoisted but its assignment is
  // not reached, so its type is "undefined".
  EXPECT_EQ(evaluate("[before, typeof after]"), Value(Value::Array{1, "undefined"}));
  // A second script shows that the exception left the engine usable.
  engine->setSource("var later = 3;", "test://b.js");
  EXPECT_EQ(evaluate("later"), Value(3));
}

TEST_F(EvaluationTest, ExceptionTextsOfDifferentSources) {
  struct Case {
    const char* source;
    const char* warning;
  };
  // The thrown object whose own toString throws gives an empty text, and that second exception
  // must not add a warning of its own, since each case expects exactly one.
  const Case cases[] = {
      {"throw 'plain text';", "JavaScript exception: plain text"},
      {"throw {toString: function () { throw 1; }};", "JavaScript exception: "},
      {"var x = ;", "JavaScript exception: SyntaxError: Unexpected token ';'"},
      {"missingFunction();",
       "JavaScript exception: ReferenceError: Can't find variable: "
       "missingFunction"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    log.reset();
    engine->setSource(c.source, "test://case.js");
    EXPECT_EQ(log.warnings(), std::vector<std::string>{c.warning});
  }
}

TEST_F(EvaluationTest, SourceURLReachesTheEngine) {
  // The URL is read from the error inside JavaScript, so it must reach the evaluation itself and
  // not just the log text.
  engine->setSource("var where; try { throw new Error('x'); } catch (e) { where = e.sourceURL; }",
                    "file:///bundle/api/index.js");
  EXPECT_EQ(evaluate("where"), Value("file:///bundle/api/index.js"));
}

TEST_F(EvaluationTest, PendingPromiseJobsRunBeforeTheEvaluationReturns) {
  engine->setSource("var settled = false; Promise.resolve().then(function () { settled = true; });",
                    "");
  // `evaluate` reads `settled` synchronously, so a promise job still waiting in the queue at this
  // point would show false.
  EXPECT_EQ(evaluate("settled"), Value(true));
}

// --- call(_:_:_:_:)

class CallTest : public EngineTest {
 protected:
  // Each test gets a new fixture, and so a fresh engine and F. In `record`, strict mode matters: a
  // sloppy function would see the global object even if it were called with an undefined `this`,
  // and `thisIsGlobal` would prove nothing. The slice drops the last argument, which is the
  // completion.
  CallTest() {
    engine->setSource(R"JS(
      var F = {
        seen: null,
        record: function () {
          'use strict';
          F.seen = {count: arguments.length, args: Array.prototype.slice.call(arguments, 0, -1),
                    lastIsFunction: typeof arguments[arguments.length - 1] === 'function',
                    thisIsGlobal: this === globalThis};
          return 42;
        },
        finish: function (how, done) {
          switch (how) {
            case 'value': done({ok: [1, 2]}); break;
            case 'nothing': done(); break;
            case 'undefined both': done(undefined, undefined); break;
            case 'null and text': done(null, 'bad thing'); break;
            case 'error object': done(null, new RangeError('out of range')); break;
            case 'number error': done(1, 0); break;
            case 'twice': done(1); done(2); break;
            case 'never': break;
            case 'throws': throw new Error('before done');
          }
        }
      };
    )JS",
                      "test://call.js");
    // Drops whatever the setup logged, so a test finds its own call at index 0.
    log.reset();
  }

  // Returns the results delivered before `call` returns, in order. The vector is shared with the
  // completion because the engine may keep that completion after this function has ended, as it
  // does for "never".
  std::vector<Result<Value>> finish(const char* how) {
    auto results = std::make_shared<std::vector<Result<Value>>>();
    (void)engine->call("F", "finish", {how},
                       [results](const Result<Value>& result) { results->push_back(result); });
    return *results;
  }
};

TEST_F(CallTest, AppendsTheCompletionAndCallsWithTheGlobalThis) {
  const auto returned = engine->call("F", "record", {1, "a"}, nullptr);
  EXPECT_EQ(returned, Value(42));
  // Two arguments give a count of 3: JavaScript gets a function as the last argument even though
  // the completion passed here is null.
  EXPECT_EQ(evaluate("F.seen"), Value(Dictionary{{"count", 3},
                                                 {"args", Value::Array{1, "a"}},
                                                 {"lastIsFunction", true},
                                                 {"thisIsGlobal", true}}));
  const auto records = log.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].level, Level::debug);
  // The logged arguments leave out the appended completion.
  EXPECT_EQ(records[0].message, R"(Call to JS: F.record([1, "a"]))");
  EXPECT_EQ(records[0].function, "call(_:_:_:_:)");
}

TEST_F(CallTest, CompletionOutcomes) {
  struct Case {
    const char* how;
    std::vector<std::optional<Value>> successes;  // nothing: a failure
    std::vector<std::string> failures;
  };
  // The second argument of `done` decides the outcome. Null or undefined there means success, and
  // another value means failure even if it is falsy: `done(1, 0)` fails with the text "0" although
  // a response was given. Calling `done` twice delivers two results, and not calling it delivers
  // none.
  const Case cases[] = {
      {"value", {Value(Dictionary{{"ok", Value::Array{1, 2}}})}, {}},
      {"nothing", {Value()}, {}},
      {"undefined both", {Value()}, {}},
      {"null and text", {std::nullopt}, {"bad thing"}},
      {"error object", {std::nullopt}, {"RangeError: out of range"}},
      {"number error", {std::nullopt}, {"0"}},
      {"twice", {Value(1), Value(2)}, {}},
      {"never", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const auto results = finish(c.how);
    ASSERT_EQ(results.size(), c.successes.size());
    // Counts failures separately from `i`, because `failures` has entries for failed results only.
    std::size_t failure = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (c.successes[i]) {
        ASSERT_TRUE(results[i].ok()) << results[i].error().description();
        EXPECT_EQ(*results[i], *c.successes[i]);
      } else {
        ASSERT_FALSE(results[i].ok());
        const auto* error = results[i].error().as<NimbrelError>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->localizedDescription(), c.failures.at(failure++));
        EXPECT_NE(error->location().find("call(_:_:_:_:)"), std::string::npos) << error->location();
      }
    }
  }
  // Errors handed to `done` go to the completion alone and are not logged as exceptions.
  EXPECT_TRUE(log.warnings().empty());
}

TEST_F(CallTest, MissingTargetsAndThrowsAreLoggedAndNeverComplete) {
  struct Case {
    const char* object;
    const char* function;
    const char* warning;
  };
  // The argument "throws" matters only to `F.finish`, which throws before it reaches `done`.
  // `F.seen` is still null here because no case calls `record`, so it exists but cannot be called.
  const Case cases[] = {
      {"Missing", "init", "JavaScript exception: TypeError: undefined is not an object"},
      {"F", "missing", "JavaScript exception: TypeError: F.missing is not a function"},
      {"F", "seen", "JavaScript exception: TypeError: F.seen is not a function"},
      {"F", "finish", "JavaScript exception: Error: before done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.object) + "." + c.function);
    log.reset();
    int completions = 0;
    const auto returned = engine->call(c.object, c.function, {"throws"},
                                       [&](const Result<Value>&) { ++completions; });
    EXPECT_FALSE(returned.has_value());
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(log.warnings(), std::vector<std::string>{c.warning});
  }
}

TEST_F(CallTest, CompletionIsReleasedWithTheEngine) {
  // The lambda's copy keeps the integer alive once the local pointer is reset, so `watch` expires
  // exactly when the last copy of the completion is gone.
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  (void)engine->call("F", "finish", {"never"}, [sentinel](const Result<Value>&) {});
  sentinel.reset();
  EXPECT_FALSE(watch.expired()) << "JavaScript may still call the completion";
  engine.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace nimbrel::testing

namespace nimbrel::testing {
namespace {

// --- runInOneEntry

TEST_F(EvaluationTest, PiecesOfOneEntryRunTheirPromiseJobsInTurn) {
  // Each piece chains two jobs, and the second is queued only once the first has run. Settling
  // therefore has to continue until the queue is empty; a single pass over the jobs already
  // waiting would miss "later job".
  engine->setSource(R"JS(
    var order = [];
    function piece(name) {
      order.push(name);
      Promise.resolve().then(() => order.push(name + " job"))
          .then(() => order.push(name + " later job"));
    }
  )JS",
                    "test://pieces.js");
  // If the jobs waited for the end of the entry, the order would begin "a, b". Calling `settle`
  // after each piece puts both of its jobs ahead of the next piece.
  engine->runInOneEntry([&](const std::function<void()>& settle) {
    engine->setSource("piece('a')", "");
    settle();
    engine->setSource("piece('b')", "");
    settle();
  });
  EXPECT_EQ(evaluate("order.join(', ')"), Value("a, a job, a later job, b, b job, b later job"));
}

}  // namespace
}  // namespace nimbrel::testing

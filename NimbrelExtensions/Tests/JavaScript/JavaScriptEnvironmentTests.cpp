/*
 * Checks how an engine starts an extension: `initializeEnvironment` calls NimbrelExtension.init
 * with the environment object and a `done` function, and each call of `done` comes back as a
 * Result<void>. `start` evaluates a script defining `init` around a given body, then initialises
 * and returns the outcomes. An API handler that the body relies on must be set before `start`,
 * because `init` runs inside it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Errors/NimbrelError.h"
#include "NimbrelExtensions/Tests/JavaScript/JSTestSupport.h"

namespace nimbrel::testing {
namespace {

// The environment of a bare engine: the API version and nothing else.
JavaScriptEnvironment versionOnly() {
  JavaScriptEnvironment environment;
  // The same text is expected in `seen` and in the logged call, so these change together.
  environment.nimbrelVersion = "2.0.0";
  return environment;
}

class EnvironmentTest : public EngineTest {
 protected:
  // Evaluates an API file defining NimbrelExtension.init with `body` (which
  // sees `environment` and `done`), then initialises the environment.
  std::vector<Result<void>> start(const std::string& body) {
    // `seen` is stored before `body` runs, so it is there even if the body throws. The strict
    // directive must stay the first statement to take effect, and without it `thisIsGlobal` would
    // be true for an undefined `this` as well.
    engine->setSource(
        "var NimbrelExtension = { init: function (environment, done) {"
        " 'use strict'; NimbrelExtension.seen = {keys: Object.keys(environment),"
        " version: environment.nimbrelVersion, thisIsGlobal: this === globalThis};" +
            body + " } };",
        "file:///api/index.js");
    // Leaves the call to `init` as the first record a test sees.
    log.reset();
    std::vector<Result<void>> outcomes;
    engine->initializeEnvironment(
        versionOnly(), [&](const Result<void>& outcome) { outcomes.push_back(outcome); });
    return outcomes;
  }
};

TEST_F(EnvironmentTest, InitGetsTheEnvironmentObjectAndDoneReportsSuccess) {
  const auto outcomes = start("done({ignored: true});");
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].ok());
  EXPECT_EQ(
      evaluate("NimbrelExtension.seen"),
      Value(Dictionary{
          {"keys", Value::Array{"nimbrelVersion"}}, {"version", "2.0.0"}, {"thisIsGlobal", true}}));
  const auto records = log.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].message,
            R"(Call to JS: NimbrelExtension.init([["nimbrelVersion": "2.0.0"]]))");
}

TEST_F(EnvironmentTest, OutcomesReportedThroughDone) {
  struct Case {
    const char* body;
    std::vector<std::string> outcomes;  // "ok" or the failure text
    std::vector<std::string> warnings;
  };
  // A failure passed to `done` becomes an outcome and is not logged, whereas an exception thrown
  // from `init` is logged and gives no outcome. Every call of `done` counts, so two calls give two
  // entries.
  const Case cases[] = {
      {"done();", {"ok"}, {}},
      {"done(null, new Error('cannot start'));", {"Error: cannot start"}, {}},
      {"done(undefined, 'plain');", {"plain"}, {}},
      {"done(); done(null, 'again');", {"ok", "again"}, {}},
      {"", {}, {}},
      {"throw new Error('early');", {}, {"JavaScript exception: Error: early"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::vector<std::string> seen;
    // `start` resets the log itself, so the warnings compared below belong to this case alone.
    for (const auto& outcome : start(c.body)) {
      if (outcome.ok()) {
        seen.push_back("ok");
      } else {
        ASSERT_TRUE(outcome.error().is<NimbrelError>());
        seen.push_back(outcome.error().localizedDescription());
      }
    }
    EXPECT_EQ(seen, c.outcomes);
    EXPECT_EQ(log.warnings(), c.warnings);
  }
}

TEST_F(EnvironmentTest, MissingEntryPointIsLoggedAndNeverCompletes) {
  int outcomes = 0;
  // Nothing has defined NimbrelExtension here, since this test does not go through `start`.
  engine->initializeEnvironment(versionOnly(), [&](const Result<void>&) { ++outcomes; });
  EXPECT_EQ(outcomes, 0);
  EXPECT_EQ(log.warnings().size(), 1u);
}

TEST_F(EnvironmentTest, ApiFunctionWorksFromTheStartedExtension) {
  std::vector<std::string> methods;
  // The handler completes at once, so `done` runs before `start` returns and its outcome is among
  // those collected.
  engine->setAPIHandler([&](ExtensionCall call, JSCallback, JSCompletion completion) {
    methods.push_back(call.method);
    completion(Value(true));
  });
  const auto outcomes = start(
      "__NimbrelAPI__('debug', 'ping', {}, null, {}, function (response, error) {"
      "  done(response, error); });");
  EXPECT_EQ(methods, std::vector<std::string>{"ping"});
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].ok());
}

}  // namespace
}  // namespace nimbrel::testing

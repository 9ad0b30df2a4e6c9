// Package start and the bridge of extension calls: real JavaScript in the
// object's engine, a fake host app set directly as its proxy, and a test
// bundle whose API file lets the extension report back what it received.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Calendar/TimeZone.h"
#include "Digest/SHA256.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "Dispatch/ManualDispatchClock.h"
#include "NimbrelExtensions/Tests/XPC/XPCTestSupport.h"
#include "XPC/XPCExtensionAPI.h"

namespace nimbrel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using xpc_test::FakeHost;
using xpc_test::Line;
using xpc_test::linesSince;
using xpc_test::messagesSince;
using xpc_test::packageData;
using xpc_test::recordCount;
using xpc_test::runMainUntil;

constexpr const char* kFile = "XPCExtensionAPI+Package.cpp";
constexpr const char* kStartLabel = "initJavaScriptEnvironment(api:entryPoint:)";

// One call of debug.ping with a callback and a completion that report what
// they receive.
constexpr const char* kCallingExtension = R"JS(
NimbrelExtension.main = function () {
  __NimbrelAPI__("debug", "ping", {count: 3},
    function (type, data, error) {
      NimbrelExtension.report("callback", {type: type, data: data, error: error});
    },
    {info: "x"},
    function (response, error) {
      NimbrelExtension.report("completion", {response: response, error: error});
    });
};)JS";

const std::string kPingSignature = R"(debug.ping(["count": 3]))";

std::string reportText(std::initializer_list<std::pair<const char*, Value>> entries) {
  Dictionary dictionary;
  for (const auto& [key, value] : entries) dictionary.set(key, value);
  return Value(dictionary).description();
}

class PackageStartTest : public ::testing::Test {
 protected:
  void SetUp() override { api_->setXPCNimbrelAPI(host_); }
  void TearDown() override { releaseAndWait(); }

  // Drops the object and waits for its engine, which goes after it on the
  // object's queue, so no engine outlives its test.
  void releaseAndWait() {
    if (!api_) return;
    const std::size_t begin = recordCount();
    api_.reset();
    runMainUntil([&] {
      const auto messages = messagesSince(begin, "JSEngine.cpp");
      return std::find(messages.begin(), messages.end(), "Deinit") != messages.end();
    });
  }

  // Sends `loadPackage` from a connection-like queue.
  void load(const Data& data) {
    connectionQueue_.sync([&] { api_->loadPackage(data); });
  }
  // Loads `entryPoint` and drives the main queue until the extension has
  // started (or failed to).
  void start(const std::string& entryPoint) {
    const std::size_t begin = recordCount();
    load(packageData(entryPoint));
    runMainUntil([&] {
      const auto messages = messagesSince(begin, kFile);
      return std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
               return m == "JS environment initialized" ||
                      m == "Failed initializing JS environment" || m == "Could not load JS API";
             }) != messages.end();
    });
  }
  void send(const std::string& id, std::optional<std::string> type, std::optional<Value> data,
            std::optional<std::string> mode, std::optional<Value> error) {
    connectionQueue_.sync([&] { api_->callback(id, type, data, mode, error); });
    api_->waitForJavaScript();
  }
  std::vector<std::string> waitForReports(const std::string& name, std::size_t count) {
    runMainUntil([&] { return host_->reports(name).size() >= count; });
    return host_->reports(name);
  }

  xpc_test::TestBundle bundle_;
  std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
  std::shared_ptr<XPCExtensionAPI> api_ = XPCExtensionAPI::make(bundle_.loader());
  DispatchQueue connectionQueue_{"test.connection"};
};

TEST_F(PackageStartTest, StartsTheAPIFileAndEntryPointAsOneScriptWithTheEnvironment) {
  const std::string entryPoint =
      "NimbrelExtension.main = function (environment) {\n"
      "  NimbrelExtension.report(\"environment\", environment);\n"
      "};";
  const std::size_t begin = recordCount();
  start(entryPoint);
  // The API version, the manifest's name, then the user's locale and zone.
  EXPECT_THAT(host_->reports("environment"),
              ElementsAre(::testing::StartsWith(
                  R"(["nimbrelVersion": "2.0.0", "extensionName": "test", "locale": ")")));
  EXPECT_THAT(host_->reports("environment"),
              ElementsAre(::testing::HasSubstr("\"timeZone\": \"" +
                                               TimeZone::current().identifier() + "\"")));
  // Each file by name, size and digest: never its text, the same at every
  // start.
  const std::string api = xpc_test::kTestAPIFile;
  EXPECT_THAT(
      linesSince(begin, kFile),
      ElementsAre(
          Line{Logger::Level::info,
               "Initializing JS environment: api/index.js (" + std::to_string(api.size()) +
                   " bytes, sha256 " + sha256Hex(api.data(), api.size()) + "), test/index.js (" +
                   std::to_string(entryPoint.size()) + " bytes, sha256 " +
                   sha256Hex(entryPoint.data(), entryPoint.size()) + ")",
               kStartLabel, std::nullopt},
          Line{Logger::Level::info, "JS environment initialized", kStartLabel, std::nullopt}));
}

// The service hears that the start is over, once, after its record.
TEST_F(PackageStartTest, TheEndOfTheStartIsToldOnce) {
  std::atomic<int> finished{0};
  api_->setStartFinishedHandler([&] { ++finished; });
  start("NimbrelExtension.main = function () {};");
  ASSERT_TRUE(runMainUntil([&] { return finished.load() > 0; }));
  api_->waitForJavaScript();
  EXPECT_EQ(finished.load(), 1);
}

TEST_F(PackageStartTest, EachCallSendsOneDispatchWithAFreshIdAndOnlyACallbackKeepsAnEntry) {
  start(std::string(kCallingExtension) +
        "\n__NimbrelAPI__(\"debug\", \"log\", {message: \"top level\"}, null, {}, null);");
  const auto calls = host_->calls();
  ASSERT_EQ(calls.size(), 2u);
  // The top-level call runs while the script is evaluated, before init.
  EXPECT_EQ(calls[0].nameSpace, "debug");
  EXPECT_EQ(calls[0].method, "log");
  EXPECT_EQ(Value(calls[0].arguments).description(), R"(["message": "top level"])");
  EXPECT_EQ(calls[1].method, "ping");
  EXPECT_EQ(Value(calls[1].arguments).description(), R"(["count": 3])");
  EXPECT_EQ(Value(calls[1].callbackInfo).description(), R"(["info": "x"])");
  const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  for (const auto& call : calls) EXPECT_TRUE(std::regex_match(call.callbackId, uuid));
  EXPECT_NE(calls[0].callbackId, calls[1].callbackId);
  // The call without a callback function keeps nothing.
  EXPECT_EQ(api_->callbackCount(), 1u);
}

TEST_F(PackageStartTest, TheReplyBecomesTheCompletionsSuccessOrFailure) {
  struct Case {
    const char* name;
    std::optional<Value> response;
    std::optional<Value> error;
    std::string expected;
  };
  const Case cases[] = {
      {"response", Value(42), std::nullopt, reportText({{"response", 42}, {"error", nullptr}})},
      {"string error", std::nullopt, Value("boom"),
       reportText({{"response", nullptr}, {"error", "boom"}})},
      {"both", Value("r"), Value("boom"), reportText({{"response", nullptr}, {"error", "boom"}})},
      {"number error", std::nullopt, Value(7), reportText({{"response", nullptr}, {"error", ""}})},
      {"neither", std::nullopt, std::nullopt,
       reportText({{"response", nullptr},
                   {"error", "API Error (nil response and error) for " + kPingSignature}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    releaseAndWait();
    host_ = std::make_shared<FakeHost>();
    api_ = XPCExtensionAPI::make(bundle_.loader());
    api_->setXPCNimbrelAPI(host_);
    start(kCallingExtension);
    ASSERT_EQ(host_->calls().size(), 1u);
    // Replies arrive on the connection's queue, not on the main queue.
    connectionQueue_.sync([&] { host_->answer(0, c.response, c.error); });
    api_->waitForJavaScript();
    EXPECT_THAT(host_->reports("completion"), ElementsAre(c.expected));
    EXPECT_THAT(host_->reports("callback"), IsEmpty());
  }
}

// The host app may answer long after the call, from a thread of its own:
// the answer still reaches the extension's completion, on its queue.
TEST_F(PackageStartTest, AnAnswerGivenLaterFromAnotherThreadReachesTheCompletion) {
  start(kCallingExtension);
  ASSERT_EQ(host_->calls().size(), 1u);
  std::thread answering([&] { host_->answer(0, Value("later"), std::nullopt); });
  answering.join();
  EXPECT_THAT(waitForReports("completion", 1),
              ElementsAre(reportText({{"response", "later"}, {"error", nullptr}})));
}

// The service's control entry is lent to the API file alone: the
// extension's code finds no `__NimbrelService__`, and what used to be the
// service's "setTimer" through `__NimbrelAPI__` is an ordinary call to the
// host app that arms nothing.
TEST_F(PackageStartTest, TheControlEntryIsOutOfTheExtensionsReach) {
  ManualDispatchClock clock;
  start(R"JS(
NimbrelExtension.main = function () {
  NimbrelExtension.report("control", {type: typeof __NimbrelService__});
  __NimbrelAPI__("service", "setTimer", {id: 1, delay: 5, repeat: false}, function () {
    NimbrelExtension.report("fired", {});
  }, {}, null);
};)JS");
  EXPECT_THAT(waitForReports("control", 1), ElementsAre(R"(["type": "undefined"])"));
  ASSERT_EQ(host_->calls().size(), 1u);
  EXPECT_EQ(host_->calls()[0].nameSpace, "service");
  EXPECT_EQ(host_->calls()[0].method, "setTimer");
  clock.advance(std::chrono::milliseconds(50));
  api_->waitForJavaScript();
  drainMainQueue();
  EXPECT_THAT(host_->reports("fired"), IsEmpty());
}

TEST_F(PackageStartTest, CallbackMessagesReachTheExtensionsCallback) {
  struct Case {
    const char* name;
    std::optional<std::string> type;
    std::optional<Value> data;
    std::optional<std::string> mode;
    std::optional<Value> error;
    std::string expected;
  };
  const Case cases[] = {
      {"success", "filter", Value("ab"), "keepAlive", std::nullopt,
       reportText({{"type", "filter"}, {"data", "ab"}, {"error", nullptr}})},
      {"no data", "filter", std::nullopt, "keepAlive", std::nullopt,
       reportText({{"type", "filter"}, {"data", nullptr}, {"error", nullptr}})},
      {"string error with a type", "filter", std::nullopt, "keepAlive", Value("boom"),
       reportText({{"type", nullptr}, {"data", nullptr}, {"error", "boom"}})},
      {"number error", std::nullopt, std::nullopt, "keepAlive", Value(7),
       reportText({{"type", nullptr}, {"data", nullptr}, {"error", ""}})},
      {"no type and no error", std::nullopt, Value(1), "keepAlive", std::nullopt,
       reportText({{"type", nullptr},
                   {"data", nullptr},
                   {"error", "Missing callback type for " + kPingSignature}})},
  };
  start(kCallingExtension);
  ASSERT_EQ(host_->calls().size(), 1u);
  const std::string id = host_->calls()[0].callbackId;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send(id, c.type, c.data, c.mode, c.error);
    expected.push_back(c.expected);
    EXPECT_EQ(waitForReports("callback", expected.size()), expected);
  }
  // A final delivery with an error still removes the entry; later ones find
  // nothing.
  send(id, "filter", std::nullopt, std::nullopt, Value("last"));
  send(id, "filter", Value(1), "keepAlive", std::nullopt);
  waitForReports("callback", 6);
  drainMainQueue();
  EXPECT_EQ(host_->reports("callback").size(), 6u);
  EXPECT_EQ(host_->reports("callback").back(),
            reportText({{"type", nullptr}, {"data", nullptr}, {"error", "last"}}));
}

TEST_F(PackageStartTest, StartFailuresAreLoggedAndStartNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> apiFile;
    Data package;
    Line expected;
  };
  const Case cases[] = {
      {"not JSON", xpc_test::kTestAPIFile, Data{'n', 'o', 't', ' ', 'j', 's', 'o', 'n'},
       Line{Logger::Level::error, "Could not decode package data", "loadPackage(packageData:)",
            std::nullopt}},
      {"not a package", xpc_test::kTestAPIFile, Data{'{', '}'},
       Line{Logger::Level::error, "Could not decode package data", "loadPackage(packageData:)",
            std::nullopt}},
      {"no API file", std::nullopt, packageData(kCallingExtension),
       Line{Logger::Level::error, "Could not load JS API", "loadPackage(packageData:)",
            "Invalid API URL"}},
      {"init fails",
       std::string("var NimbrelExtension = {init: function (e, done) {"
                   " done(null, new TypeError(\"nope\")); }};"),
       packageData(kCallingExtension),
       Line{Logger::Level::error, "Failed initializing JS environment", kStartLabel,
            "TypeError: nope"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xpc_test::TestBundle bundle(c.apiFile);
    host_ = std::make_shared<FakeHost>();
    api_ = XPCExtensionAPI::make(bundle.loader());
    api_->setXPCNimbrelAPI(host_);
    const std::size_t begin = recordCount();
    load(c.package);
    runMainUntil([&] {
      const auto messages = messagesSince(begin, kFile);
      return !messages.empty() && messages.back() == c.expected.message;
    });
    // The host app is told right after the record, on the extension's queue.
    runMainUntil([&] {
      const auto events = host_->events();
      return std::find(events.begin(), events.end(), "extension.failed") != events.end();
    });
    drainMainQueue();
    auto lines = linesSince(begin, kFile);
    ASSERT_FALSE(lines.empty());
    Line last = lines.back();
    ASSERT_TRUE(last.error.has_value());
    // The error text is the decoder's or the loader's own; only its
    // presence and, where this code makes it, its start are fixed.
    if (c.expected.error) {
      EXPECT_THAT(*last.error, ::testing::StartsWith(*c.expected.error));
    }
    last.error = c.expected.error;
    EXPECT_EQ(last, c.expected);
    // The host app learns of the failed start, once. An "idle" may follow,
    // some milliseconds later, when the script got to run at all.
    auto events = host_->events();
    std::erase_if(events, [](const std::string& event) { return event == "extension.idle"; });
    EXPECT_THAT(events, ElementsAre("ping", "extension.failed"));
    if (c.expected.message == "Could not decode package data") {
      EXPECT_EQ(lines.size(), 1u);
    }
  }
}

TEST_F(PackageStartTest, ALoadWhoseObjectIsGoneBeforeTheAPIFileArrivesDoesNothing) {
  const std::size_t begin = recordCount();
  load(packageData(kCallingExtension));
  api_.reset();
  drainMainQueue();
  drainMainQueue();
  EXPECT_THAT(messagesSince(begin, kFile), IsEmpty());
  EXPECT_THAT(host_->events(), ElementsAre("ping"));
}

TEST_F(PackageStartTest, AnObjectReleasedDuringACallFromJavaScriptGoesAfterTheCall) {
  // The extension calls the host app from its callback; while that call is
  // being dispatched, the connection lets go of the object. The call must
  // finish, and the object (with its engine) go only after JavaScript has
  // returned.
  start(R"JS(
NimbrelExtension.main = function () {
  __NimbrelAPI__("debug", "first", {}, function () {
    __NimbrelAPI__("debug", "second", {}, null, {}, null);
    NimbrelExtension.report("after", {});
  }, {}, null);
};)JS");
  ASSERT_EQ(host_->calls().size(), 1u);
  const std::string id = host_->calls()[0].callbackId;
  std::weak_ptr<XPCExtensionAPI> weak = api_;
  host_->onDispatch = [this](const FakeHost::Dispatch& call, auto&) {
    if (call.method == "second") api_.reset();
  };
  const std::size_t begin = recordCount();
  // Not `send`: the object's queue drops `api_` meanwhile.
  connectionQueue_.sync(
      [&, api = api_] { api->callback(id, "event", std::nullopt, "keepAlive", std::nullopt); });
  // The weak reference expires as the last owner lets go, before the
  // destructor has logged; wait for the record itself.
  runMainUntil([&] {
    const auto messages = messagesSince(begin, "XPCExtensionAPI.cpp");
    return weak.expired() &&
           std::find(messages.begin(), messages.end(), "Deinit") != messages.end();
  });
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(host_->reports("after").size(), 1u);
  EXPECT_THAT(messagesSince(begin, "XPCExtensionAPI.cpp"), Contains("Deinit"));
}

}  // namespace
}  // namespace nimbrel

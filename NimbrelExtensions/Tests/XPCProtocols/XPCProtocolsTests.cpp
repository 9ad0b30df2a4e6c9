/*
 * Tests how the two XPC protocols cross a link, with both ends in one process. In the fixture the
 * pair's client plays the host app and its server the service; each exports a fake that writes its
 * calls as text to a log and calls the other through a typed proxy. Because calls arrive
 * asynchronously, tests wait for a line of the log before comparing. The later tests do without
 * the fixture: they check how a reply pair becomes one result, and that malformed replies and
 * messages end the connection.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Calls/ExtensionCallFailure.h"
#include "Link/LinkError.h"
#include "LinkTestSupport/LinkTestObjects.h"
#include "LinkTestSupport/LinkTestSupport.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"

namespace nimbrel {
namespace {

using testing::DiagnosticsRecorder;
using testing::Waiter;

// Records every call as one line of text under the waiter's lock.
struct CallLog {
  Waiter waiter;
  std::vector<std::string> calls;

  void add(std::string call) {
    waiter.notify([&] { calls.push_back(std::move(call)); });
  }
  // Looks for an exactly equal line anywhere in the list and removes nothing, so a line logged
  // earlier satisfies the wait at once. Waiting for the last expected line is what makes a full
  // comparison sound.
  bool waitFor(const std::string& call) {
    return waiter.waitFor(
        [&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
  }
};

// The debug form puts quotes around strings, so a Value holding the text absent cannot be mistaken
// for a missing one. The overload for plain strings adds no quotes.
std::string text(const std::optional<Value>& value) {
  return value ? value->debugDescription() : "absent";
}
std::string text(const std::optional<std::string>& value) { return value ? *value : "absent"; }

class FakeService final : public XPCExtensionAPIProtocol {
 public:
  explicit FakeService(CallLog& log) : log_(log) {}
  void loadPackage(Data packageData) override {
    log_.add("loadPackage " + std::string(packageData.begin(), packageData.end()));
  }
  void callback(std::string id, std::optional<std::string> type, std::optional<Value> data,
                std::optional<std::string> mode, std::optional<Value> error) override {
    log_.add("callback " + id + " " + text(type) + " " + text(data) + " " + text(mode) + " " +
             text(error));
  }
  // Answers within the call and logs nothing; tests see a ping only through its reply.
  void ping(PingReply reply) override { reply("pong"); }
  void close() override { log_.add("close"); }

 private:
  // Held by reference, so the log must outlive the connection that exports this object.
  CallLog& log_;
};

class FakeHost final : public XPCNimbrelAPIProtocol {
 public:
  explicit FakeHost(CallLog& log) : log_(log) {}
  void ping() override { log_.add("ping"); }
  void dispatchMessage(ExtensionCall call, DispatchMessageCompletion completion) override {
    // The arguments follow the method without a space, as in: dispatchMessage debug.log["message":
    // "hi"] UUID-1 ["x": 1]. Tests that wait for this line must match it exactly.
    log_.add("dispatchMessage " + call.nameSpace + "." + call.method +
             Value(call.arguments).description() + " " + call.callbackId + " " +
             Value(call.callbackInfo).description());
    // The method name picks the outcome: "fail" gives an error, "nothing" an empty success, and
    // other names give true.
    if (call.method == "fail") {
      completion(GenericError("Test", 1, "it failed"));
    } else if (call.method == "nothing") {
      // A success without a value crosses as (nil, nil): no answer.
      completion(Value());
    } else {
      completion(Value(true));
    }
  }

 private:
  CallLog& log_;
};

// A host app and a service joined by a socketpair, each exporting its side
// of the protocols and holding a proxy of the other.
class XPCProtocolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = testing::makeConnectionPair();
    // Exports, handlers and proxies are all in place before either side resumes, so no message can
    // arrive at a half-prepared end.
    pair_.client->setExportedObject(
        std::make_shared<XPCNimbrelAPIExport>(std::make_shared<FakeHost>(hostLog_)));
    pair_.server->setExportedObject(
        std::make_shared<XPCExtensionAPIExport>(std::make_shared<FakeService>(serviceLog_)));
    for (auto& connection : {pair_.client, pair_.server}) {
      // Both ends share one counter, changed under the waiter's lock, so TearDown can tell when
      // the two of them have finished.
      connection->setInvalidationHandler([this] { ended_.notify([&] { ++endings_; }); });
    }
    // Errors of a proxy go to the log of the side that holds it: service_ is the host app's proxy
    // of the service and reports to hostLog_, while host_ reports to serviceLog_.
    service_ = std::make_unique<XPCExtensionAPIProxy>(pair_.client->remoteObjectProxy(
        [this](const Error& error) { hostLog_.add("host proxy error " + error.description()); }));
    host_ = std::make_unique<XPCNimbrelAPIProxy>(
        pair_.server->remoteObjectProxy([this](const Error& error) {
          serviceLog_.add("service proxy error " + error.description());
        }));
    pair_.client->resume();
    pair_.server->resume();
  }
  void TearDown() override {
    pair_.client->invalidate();
    pair_.server->invalidate();
    // The invalidation handlers capture this fixture, so both must have run before it is
    // destroyed.
    EXPECT_TRUE(ended_.waitFor([&] { return endings_ == 2; }));
  }

  testing::ConnectionPair pair_;
  CallLog hostLog_;
  CallLog serviceLog_;
  Waiter ended_;
  int endings_ = 0;
  std::unique_ptr<XPCExtensionAPIProxy> service_;
  std::unique_ptr<XPCNimbrelAPIProxy> host_;
};

TEST_F(XPCProtocolsTest, EveryOperationOfTheServiceArrivesWithItsParametersInOrder) {
  service_->loadPackage(Data{'{', '}'});
  service_->callback("ID-1", "filter", Value("ab"), "once", std::nullopt);
  // Absent values in the middle must keep their places: the error has to arrive as the fifth
  // parameter and not slide into an earlier gap.
  service_->callback("ID-2", std::nullopt, std::nullopt, std::nullopt, Value("boom"));
  // The keys are deliberately out of alphabetical order; the expected text has b before a, so the
  // dictionary's order must survive the crossing.
  service_->callback("ID-3", "t", Value(Dictionary{{"b", 1}, {"a", 2}}), "keepAlive", Value(42));
  service_->close();
  // Close was sent last, so once it is logged the four calls before it are too. The lock is taken
  // only after the wait has returned, and guards the list while it is compared.
  ASSERT_TRUE(serviceLog_.waitFor("close"));
  std::lock_guard lock(serviceLog_.waiter.mutex());
  EXPECT_EQ(serviceLog_.calls, (std::vector<std::string>{
                                   "loadPackage {}",
                                   R"(callback ID-1 filter "ab" once absent)",
                                   R"(callback ID-2 absent absent absent "boom")",
                                   R"(callback ID-3 t ["b": 1, "a": 2] keepAlive 42)",
                                   "close",
                               }));
}

TEST_F(XPCProtocolsTest, PingAnswersPongOnTheHostConnectionQueue) {
  // The queue is captured by value so that the reply can check where it runs; the text "on queue"
  // in the awaited line is the actual check.
  service_->ping([this, queue = pair_.client->queue()](std::string answer) {
    hostLog_.add("reply " + answer + (queue.isCurrent() ? " on queue" : " elsewhere"));
  });
  EXPECT_TRUE(hostLog_.waitFor("reply pong on queue"));
}

TEST_F(XPCProtocolsTest, DispatchMessageCarriesItsAnswerBack) {
  host_->ping();
  EXPECT_TRUE(hostLog_.waitFor("ping"));

  // Builds a completion that logs its answer under a label, so the three dispatches below can be
  // told apart in whatever order their answers come. A success logs the value, as in: ok true. A
  // failure logs its kind and its quoted text.
  auto record = [this](std::string label) {
    return [this, label](Result<Value> answer) {
      if (answer) {
        serviceLog_.add(label + " " + answer->debugDescription());
      } else {
        // The cast gives null when the error is of another type; the question mark then keeps the
        // awaited line from matching.
        const auto* failure = answer.error().as<ExtensionCallFailure>();
        serviceLog_.add(label + " " +
                        (failure == nullptr                                       ? "?"
                         : failure->failureCode() == ExtensionCallFailure::failed ? "failed"
                                                                                  : "unanswered") +
                        " " + Value(answer.error().localizedDescription()).debugDescription());
      }
    };
  };
  host_->dispatchMessage(
      {"debug", "log", Dictionary{{"message", "hi"}}, "UUID-1", Dictionary{{"x", 1}}},
      record("ok"));
  host_->dispatchMessage({"debug", "fail", {}, "UUID-2", {}}, record("failed"));
  // An empty success crosses as a pair without response or error, which the calling side reads as
  // unanswered. The host's success therefore shows up here as a failure.
  host_->dispatchMessage({"debug", "nothing", {}, "UUID-3", {}}, record("neither"));
  EXPECT_TRUE(hostLog_.waitFor(R"(dispatchMessage debug.log["message": "hi"] UUID-1 ["x": 1])"));
  EXPECT_TRUE(serviceLog_.waitFor("ok true"));
  EXPECT_TRUE(serviceLog_.waitFor(R"(failed failed "it failed")"));
  EXPECT_TRUE(serviceLog_.waitFor(R"~(neither unanswered "API Error (nil response and error)")~"));
}

// The reply pair read by the service, case by case.
TEST(XPCProtocolsAnswers, TheReplyPairBecomesOneResult) {
  // A row with a success value is checked against that value alone; its failure and text are just
  // fillers. Rows without one are checked for the failure code and the text.
  struct Case {
    const char* name;
    std::optional<Value> response;
    std::optional<Value> error;
    std::optional<Value> success;
    ExtensionCallFailure::Code failure;
    std::string text;
  };
  // When both halves are present the error wins and the response is dropped. An error that is not
  // a string, such as 7, still counts as a failure but gives an empty text.
  const Case cases[] = {
      {"response", Value(42), std::nullopt, Value(42), ExtensionCallFailure::failed, ""},
      {"string error", std::nullopt, Value("boom"), std::nullopt, ExtensionCallFailure::failed,
       "boom"},
      {"both", Value("r"), Value("boom"), std::nullopt, ExtensionCallFailure::failed, "boom"},
      {"number error", std::nullopt, Value(7), std::nullopt, ExtensionCallFailure::failed, ""},
      {"neither", std::nullopt, std::nullopt, std::nullopt, ExtensionCallFailure::unanswered,
       "API Error (nil response and error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Value> answer = dispatchAnswer(c.response, c.error);
    if (c.success) {
      ASSERT_TRUE(answer.ok());
      EXPECT_EQ(*answer, *c.success);
      // Skips the failure checks, which do not apply to a success.
      continue;
    }
    ASSERT_FALSE(answer.ok());
    const auto* failure = answer.error().as<ExtensionCallFailure>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->failureCode(), c.failure);
    EXPECT_EQ(answer.error().localizedDescription(), c.text);
  }
}

// A service that answers `ping` with a number and `dispatchMessage` with
// one value: the proxies must refuse both (a dispatch's completion hears of
// it, so the call does not wait forever).
class WrongReplies final : public LinkExportedObject {
 public:
  Result<void> handleLinkMessage(const std::string&, Value::Array, LinkReply reply) override {
    // One number fits neither operation: ping expects a string, and a dispatch expects a response
    // and error pair.
    reply({7});
    // Handling itself succeeds, so the connection can end only because the client refuses the
    // reply.
    return success();
  }
};

TEST(XPCProtocolsReplies, AReplyOfTheWrongShapeIsRefusedAndEndsTheConnection) {
  DiagnosticsRecorder recorder;
  // The lists are compared whole. A refused ping reply reaches only the proxy's error handler,
  // since its callback has no way to take an error; a refused dispatch reply reaches only the
  // completion, so no line from the error handler may appear beside it.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"ping", {"error 9", "invalidated"}},
      {"dispatchMessage", {"reply with an error", "invalidated"}},
  };
  for (const auto& [operation, expected] : cases) {
    SCOPED_TRACE(operation);
    auto pair = testing::makeConnectionPair();
    CallLog log;
    pair.server->setExportedObject(std::make_shared<WrongReplies>());
    pair.client->setInvalidationHandler([&] { log.add("invalidated"); });
    auto proxy = pair.client->remoteObjectProxy(
        [&](const Error& error) { log.add("error " + std::to_string(error.code())); });
    pair.client->resume();
    pair.server->resume();
    if (std::string(operation) == "ping") {
      XPCExtensionAPIProxy(proxy).ping([&](std::string) { log.add("reply"); });
    } else {
      XPCNimbrelAPIProxy(proxy).dispatchMessage(
          {"n", "m", {}, "id", {}},
          [&](Result<Value> answer) { log.add(!answer ? "reply with an error" : "reply"); });
    }
    // The invalidation is the last line expected in both cases, so the list is complete once it is
    // there.
    ASSERT_TRUE(log.waitFor("invalidated"));
    std::lock_guard lock(log.waiter.mutex());
    EXPECT_EQ(log.calls, expected);
    pair.server->invalidate();
  }
  // The recorder spans both cases, so one refusal recorded on the client side is enough here.
  EXPECT_TRUE(recorder.waitForRecord("Reply refused", "client"));
}

// Sends malformed messages straight through the untyped proxy, since the typed ones could not form
// them. Each must be refused with the expected code, end the receiving connection and never reach
// the fake.
TEST(XPCProtocolsDispatch, RefusesWrongArityKindsAndUnknownOperations) {
  struct Case {
    const char* name;
    bool toService;  // else to the host app
    const char* method;
    Value::Array params;
    // Decides whether the message is sent with a reply handler or as a notification; sending an
    // operation the wrong way is an error of its own, whatever the parameters.
    bool request;
    LinkError::Code expected;
  };
  // Rows differ from a valid message in one respect. A callback takes five parameters, of which
  // only the id must be present, so four parameters are refused, and so are five with a null id or
  // a number as mode. The same name can be right for one side and unknown to the other:
  // dispatchMessage belongs to the host app, loadPackage to the service.
  const Case cases[] = {
      {"callback with 4 parameters",
       true,
       "callback",
       {"id", nullptr, nullptr, nullptr},
       false,
       LinkError::badArguments},
      {"loadPackage with a string", true, "loadPackage", {"{}"}, false, LinkError::badArguments},
      {"callback id nil",
       true,
       "callback",
       {nullptr, nullptr, nullptr, nullptr, nullptr},
       false,
       LinkError::badArguments},
      {"callback mode a number",
       true,
       "callback",
       {"id", "t", nullptr, 1, nullptr},
       false,
       LinkError::badArguments},
      {"ping as a notification", true, "ping", {}, false, LinkError::wrongMessageKind},
      {"close as a request", true, "close", {}, true, LinkError::wrongMessageKind},
      {"unknown service operation", true, "dispatchMessage", {}, true, LinkError::unknownMethod},
      {"dispatchMessage arguments not a dictionary",
       false,
       "dispatchMessage",
       {"ns", "m", Value::Array{}, "id", Dictionary{}},
       true,
       LinkError::badArguments},
      {"dispatchMessage without reply",
       false,
       "dispatchMessage",
       {"ns", "m", Dictionary{}, "id", Dictionary{}},
       false,
       LinkError::wrongMessageKind},
      {"host ping with a parameter", false, "ping", {1}, false, LinkError::badArguments},
      {"unknown host operation", false, "loadPackage", {Data{}}, false, LinkError::unknownMethod},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so a refusal recorded in an earlier row cannot satisfy this row's
    // wait.
    DiagnosticsRecorder recorder;
    CallLog log;
    auto pair = testing::makeConnectionPair();
    // Whichever protocol is under test, its object sits on the server end, so the refusal is
    // recorded under "server" in every row.
    if (c.toService) {
      pair.server->setExportedObject(
          std::make_shared<XPCExtensionAPIExport>(std::make_shared<FakeService>(log)));
    } else {
      pair.server->setExportedObject(
          std::make_shared<XPCNimbrelAPIExport>(std::make_shared<FakeHost>(log)));
    }
    pair.server->setInvalidationHandler([&] { log.add("invalidated"); });
    pair.server->resume();
    auto proxy = pair.client->remoteObjectProxy();
    if (c.request) {
      proxy.send(c.method, c.params, testing::acceptReply([](Value::Array) {}));
    } else {
      proxy.send(c.method, c.params);
    }
    ASSERT_TRUE(log.waitFor("invalidated"));
    // The invalidation and the diagnostic record are waited for separately, so the test does not
    // depend on which comes first.
    ASSERT_TRUE(recorder.waitForRecord("Message refused", "server"));
    const std::string error = recorder.metadata("Message refused", "error");
    // The closing bracket is part of the search text, so a code cannot match as the beginning of a
    // longer number.
    EXPECT_NE(error.find("(LinkError " + std::to_string(c.expected) + ")"), std::string::npos)
        << error;
    {
      // The inner block releases the log's lock before the client is invalidated.
      std::lock_guard lock(log.waiter.mutex());
      EXPECT_EQ(log.calls, std::vector<std::string>{"invalidated"});  // nothing was called
    }
    pair.client->invalidate();
  }
}

}  // namespace
}  // namespace nimbrel

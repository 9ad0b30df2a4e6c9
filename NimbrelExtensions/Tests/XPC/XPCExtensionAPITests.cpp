// The exported object on its own: its callback table, ping, close and its
// process activity, with a fake host app set directly as its proxy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueue.h"
#include "Link/ProcessActivity.h"
#include "NimbrelExtensions/Tests/XPC/XPCTestSupport.h"
#include "XPC/XPCExtensionAPI.h"

namespace nimbrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using xpc_test::messagesSince;
using xpc_test::recordCount;
using xpc_test::runMainUntil;

constexpr const char* kFile = "XPCExtensionAPI.cpp";

std::string text(const std::optional<std::string>& value) { return value ? *value : "-"; }
std::string text(const std::optional<Value>& value) { return value ? value->description() : "-"; }

class XPCExtensionAPITest : public ::testing::Test {
 protected:
  // An entry that records each delivery as "<id> <type> <data> <error>",
  // and whether it ran on the main thread.
  void registerRecording(const std::string& id) {
    api_->registerCallback(
        [this, id](std::optional<std::string> type, std::optional<Value> data,
                   std::optional<Value> error) {
          allOnExtensionQueue_ =
              allOnExtensionQueue_ && DispatchQueue::currentLabel() == "extension.js";
          delivered_.push_back(id + " " + text(type) + " " + text(data) + " " + text(error));
        },
        id);
  }

  // Sends `callback` the way a connection does: from its own serial queue.
  void send(const std::string& id, std::optional<std::string> type, std::optional<Value> data,
            std::optional<std::string> mode, std::optional<Value> error = std::nullopt) {
    connectionQueue_.sync([&] { api_->callback(id, type, data, mode, error); });
  }

  // Runs what the sends above queued on the main queue.
  void deliver() {
    connectionQueue_.sync([] {});
    api_->waitForJavaScript();
    drainMainQueue();
  }

  xpc_test::TestBundle bundle_;
  std::shared_ptr<XPCExtensionAPI> api_ = XPCExtensionAPI::make(bundle_.loader());
  DispatchQueue connectionQueue_{"test.connection"};
  // Written on the object's queue, read after `deliver` waited for it.
  std::vector<std::string> delivered_;
  bool allOnExtensionQueue_ = true;
};

TEST_F(XPCExtensionAPITest, TheModeDecidesWhetherAnEntryOutlivesItsDelivery) {
  struct Case {
    std::optional<std::string> mode;
    bool kept;
  };
  const Case cases[] = {
      {"once", false},     {std::nullopt, false}, {"keepAlive", true},  {"", true},
      {"KeepAlive", true}, {"ONCE", true},        {"keepalive ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + text(c.mode));
    delivered_.clear();
    registerRecording("ID");
    send("ID", "t", Value(1), c.mode);
    send("ID", "t", Value(2), c.mode);
    deliver();
    if (c.kept) {
      EXPECT_THAT(delivered_, ElementsAre("ID t 1 -", "ID t 2 -"));
      EXPECT_EQ(api_->callbackCount(), 1u);
    } else {
      EXPECT_THAT(delivered_, ElementsAre("ID t 1 -"));
      EXPECT_EQ(api_->callbackCount(), 0u);
    }
  }
}

TEST_F(XPCExtensionAPITest, KeepAliveDeliveriesRunOnTheObjectsQueueInArrivalOrderUntilAFinalOne) {
  registerRecording("A");
  registerRecording("B");
  send("A", "t", Value(1), "keepAlive");
  send("B", "u", std::nullopt, "keepAlive", Value("boom"));
  send("A", "t", Value(2), "keepAlive");
  send("A", "t", Value(3), "keepAlive");
  send("A", "t", Value(4), std::nullopt);
  send("A", "t", Value(5), "keepAlive");
  deliver();
  EXPECT_THAT(delivered_, ElementsAre("A t 1 -", "B u - boom", "A t 2 -", "A t 3 -", "A t 4 -"));
  // Never on the connection's queue nor the main queue.
  EXPECT_TRUE(allOnExtensionQueue_);
  EXPECT_EQ(api_->callbackCount(), 1u);  // B stays
}

TEST_F(XPCExtensionAPITest, AnUnknownIdDoesNothingAndLogsNothing) {
  registerRecording("known");
  const std::size_t start = recordCount();
  send("unknown", "t", Value(1), "once");
  send("unknown", "t", Value(1), "keepAlive");
  deliver();
  EXPECT_THAT(delivered_, IsEmpty());
  EXPECT_THAT(messagesSince(start), IsEmpty());
  EXPECT_EQ(api_->callbackCount(), 1u);
}

TEST_F(XPCExtensionAPITest, PingAnswersPongAtOnceOnTheCallingThread) {
  std::optional<std::string> answer;
  connectionQueue_.sync([&] {
    api_->ping([&](std::string text) {
      EXPECT_TRUE(connectionQueue_.isCurrent());
      answer = std::move(text);
    });
  });
  EXPECT_EQ(answer, "pong");
}

TEST_F(XPCExtensionAPITest, StoringTheHostProxySendsOnePing) {
  auto host = std::make_shared<xpc_test::FakeHost>();
  EXPECT_EQ(host->pings(), 0);
  api_->setXPCNimbrelAPI(host);
  EXPECT_EQ(host->pings(), 1);
  EXPECT_EQ(api_->xpcNimbrelAPI(), host);
}

TEST_F(XPCExtensionAPITest, CloseEndsTheActivityButCallbacksStillArrive) {
  EXPECT_TRUE(api_->holdsActivity());
  const std::size_t held = ProcessActivity::activeCount();
  const std::size_t start = recordCount();
  registerRecording("ID");
  connectionQueue_.sync([&] { api_->close(); });
  EXPECT_FALSE(api_->holdsActivity());
  EXPECT_EQ(ProcessActivity::activeCount(), held - 1);
  EXPECT_THAT(messagesSince(start, kFile), ElementsAre("Close"));

  send("ID", "t", Value(1), "keepAlive");
  send("ID", "t", Value(2), "once");
  deliver();
  EXPECT_THAT(delivered_, ElementsAre("ID t 1 -", "ID t 2 -"));
  // A second close changes nothing more.
  connectionQueue_.sync([&] { api_->close(); });
  EXPECT_EQ(ProcessActivity::activeCount(), held - 1);
}

TEST_F(XPCExtensionAPITest, ItsLifeIsLoggedAndItsActivityEndsWithIt) {
  const std::size_t held = ProcessActivity::activeCount();
  const std::size_t start = recordCount();
  auto other = XPCExtensionAPI::make(bundle_.loader());
  EXPECT_EQ(ProcessActivity::activeCount(), held + 1);
  other.reset();
  // A host app that went away without `close` must not keep the service
  // from ever exiting.
  EXPECT_EQ(ProcessActivity::activeCount(), held);
  const auto lines = xpc_test::linesSince(start, kFile);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (xpc_test::Line{Logger::Level::info, "Init", "init()", std::nullopt}));
  EXPECT_EQ(lines[1], (xpc_test::Line{Logger::Level::info, "Deinit", "deinit", std::nullopt}));
}

// The runtime's state belongs to its queue: a debug build stops the
// process, naming the queue, when anything touches it from elsewhere.
TEST(ExtensionRuntimeDeathTest, TouchingItsStateOffItsQueueStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "queue confinement is checked in builds with assertions only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  xpc_test::TestBundle bundle;
  auto api = XPCExtensionAPI::make(bundle.loader());
  EXPECT_DEATH(api->runtime().mainFinished(),
               "The extension runtime's state touched off its queue \"extension.js\"");
#endif
}

}  // namespace
}  // namespace nimbrel

// The service in process: a listener with the service's delegate on a real
// socket, and host-app peers that connect to it like the host app does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Link/Connection.h"
#include "Link/Listener.h"
#include "Link/UnixSocket.h"
#include "NimbrelExtensions/Tests/XPC/XPCTestSupport.h"
#include "ServiceTestSupport/HostPeer.h"
#include "XPC/XPCExtensionAPIHost.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"

namespace nimbrel {
namespace {

using ::testing::ElementsAre;
using xpc_test::FakeHost;
using xpc_test::messagesSince;
using xpc_test::packageData;
using xpc_test::recordCount;
using xpc_test::runMainUntil;

using testing::HostPeer;

// Members are destroyed in reverse order of declaration: the peers first, then the listener, then
// the delegate it holds by pointer, and last the bundle whose loader the delegate was built with.
// Keep that order when adding members.
class XPCServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socketPath_ = (directory_.path() / "service.sock").string();
    auto listening = listenUnixSocket(socketPath_);
    ASSERT_TRUE(listening.ok()) << listening.error().description();
    ListenerOptions options;
    // The idle period is left without a value, so pauses between a test's connections are not
    // measured against one.
    options.idlePeriod.reset();
    listener_ = Listener::make(std::move(listening).value(), "xpc-test", std::move(options));
    listener_->setDelegate(&delegate_);
    listener_->resume();
  }
  void TearDown() override {
    // The host ends go first. The main queue is then driven until the listener counts no
    // connection, so the service side has let go before the listener is invalidated. A time-out in
    // between fails the test but still reaches the last step.
    for (auto& peer : peers_) peer->connection->invalidate();
    runMainUntil([&] { return listener_->connectionCount() == 0; });
    listener_->invalidate();
  }

  // The reference stays valid while more peers connect, because a growing vector moves the
  // unique_ptrs and not the HostPeer objects. EXPECT is used since ASSERT works only in functions
  // that return void.
  HostPeer& connect() {
    auto socket = connectUnixSocket(socketPath_);
    EXPECT_TRUE(socket.ok());
    peers_.push_back(std::make_unique<HostPeer>(std::move(socket).value()));
    return *peers_.back();
  }

  xpc_test::TestBundle bundle_;
  XPCExtensionAPIHost delegate_{bundle_.loader()};
  testing::ScratchDirectory directory_;
  std::string socketPath_;
  std::unique_ptr<Listener> listener_;
  std::vector<std::unique_ptr<HostPeer>> peers_;
};

// Loading this gives the host app one debug.hello call, from which a test reads the callback id.
// Calling back with that id makes the script send report.callback: type "event" with data 2
// arrives as ["type": "event", "data": 2].
constexpr const char* kHelloExtension = R"JS(
NimbrelExtension.main = function () {
  __NimbrelAPI__("debug", "hello", {}, function (type, data, error) {
    NimbrelExtension.report("callback", {type: type, data: data});
  }, {}, null);
};)JS";

TEST_F(XPCServiceTest, EachConnectionIsPingedOnceBeforeItsFirstMessageIsAnswered) {
  // Earlier peers stay connected, so the second and third rounds check a new connection beside
  // live ones.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    HostPeer& peer = connect();
    // Sent at once: the service handles it only after its own ping went out.
    peer.ping();
    runMainUntil([&] { return peer.pongs() == 1; });
    EXPECT_THAT(peer.events(), ElementsAre("ping", "pong"));
  }
}

TEST_F(XPCServiceTest, PingAnswersPongBeforeAndAfterAPackage) {
  HostPeer& peer = connect();
  peer.ping();
  peer.service->loadPackage(packageData(kHelloExtension));
  // Waiting for debug.hello before pinging again fixes the order of the last two events; otherwise
  // the second pong could come before the script's call.
  runMainUntil([&] { return peer.host->calls().size() == 1; });
  peer.ping();
  runMainUntil([&] { return peer.pongs() == 2; });
  EXPECT_THAT(peer.events(), ElementsAre("ping", "pong", "debug.hello", "pong"));
}

TEST_F(XPCServiceTest, TwoConnectionsHaveTheirOwnObjectsAndCallbacks) {
  HostPeer& first = connect();
  HostPeer& second = connect();
  first.service->loadPackage(packageData(kHelloExtension));
  runMainUntil([&] { return first.host->calls().size() == 1; });
  const std::string id = first.host->calls()[0].callbackId;

  // The id of the first connection means nothing on the second.
  second.service->callback(id, "event", Value(1), "keepAlive", std::nullopt);
  // This ping follows the stray callback on the same connection, so its pong shows that the
  // service has got past that message. The data values differ (1 here, 2 below), so a callback
  // that reached the wrong script would show in the first host's report.
  second.ping();
  runMainUntil([&] { return second.pongs() == 1; });
  first.service->callback(id, "event", Value(2), "keepAlive", std::nullopt);
  runMainUntil([&] { return first.host->reports("callback").size() == 1; });
  EXPECT_THAT(first.host->reports("callback"), ElementsAre(R"(["type": "event", "data": 2])"));
  EXPECT_THAT(second.events(), ElementsAre("ping", "pong"));
}

TEST_F(XPCServiceTest, AConnectionEndedByTheHostReleasesItsObjectAndTheServiceGoesOn) {
  HostPeer& first = connect();
  HostPeer& second = connect();
  first.service->loadPackage(packageData(kHelloExtension));
  second.ping();
  runMainUntil([&] { return first.host->calls().size() == 1 && second.pongs() == 1; });
  // Counted only now, so that the records of setting up both connections stay out of the
  // comparison below.
  const std::size_t begin = recordCount();
  first.service->close();
  first.connection->invalidate();
  // The engine goes with its object, after the object's own record.
  runMainUntil([&] {
    const auto messages = messagesSince(begin, "JSEngine.cpp");
    return std::find(messages.begin(), messages.end(), "Deinit") != messages.end();
  });
  EXPECT_THAT(messagesSince(begin, "XPCExtensionAPI.cpp"), ElementsAre("Close", "Deinit"));
  // The older connection must still answer and the listener must still accept a new one.
  second.ping();
  HostPeer& third = connect();
  third.ping();
  runMainUntil([&] { return second.pongs() == 2 && third.pongs() == 1; });
}

TEST_F(XPCServiceTest, BadInputEndsNothingButItsOwnConnection) {
  HostPeer& peer = connect();
  HostPeer& other = connect();
  // Package data that is not JSON is logged and reported to the host app;
  // the connection stays.
  std::size_t begin = recordCount();
  peer.service->loadPackage(Data{'{', 'x'});
  peer.ping();
  runMainUntil([&] { return peer.pongs() == 1; });
  EXPECT_THAT(messagesSince(begin, "XPCExtensionAPI+Package.cpp"),
              ElementsAre("Could not decode package data"));
  EXPECT_THAT(peer.events(), ElementsAre("ping", "extension.failed", "pong"));

  // An operation with the wrong parameters ends that connection, with an
  // error record of the link in the service's log.
  begin = recordCount();
  // Goes through the untyped proxy, because the typed loadPackage takes Data and could not send a
  // string.
  peer.connection->remoteObjectProxy().send("loadPackage", {Value("not data")});
  runMainUntil([&] { return peer.ended->load(); });
  // The host's view of the ended connection and the service's log record come about separately, so
  // each is waited for on its own.
  runMainUntil([&] { return !messagesSince(begin, "LinkDiagnosticsLogging.cpp").empty(); });
  const auto lines = xpc_test::linesSince(begin, "LinkDiagnosticsLogging.cpp");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].level, Logger::Level::error);
  EXPECT_EQ(lines[0].message, "Message refused");
  other.ping();
  runMainUntil([&] { return other.pongs() == 1; });
  EXPECT_FALSE(other.ended->load());
}

}  // namespace
}  // namespace nimbrel

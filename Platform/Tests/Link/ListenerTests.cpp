/*
 * Runs a Listener on real Unix sockets in a temporary directory and checks whom it accepts, whom
 * it cuts off and when its idle action runs. The fixture is the listener's delegate: it exports a
 * TestObject on each connection offered to it, keeps the connection in accepted_ and counts its
 * end in ended_. Well-behaved clients are Connection objects, while bad ones are bare sockets that
 * write prepared bytes. The idle tests do without the fixture, since they need a listener with an
 * idle period of zero.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "Foundation/SystemError.h"
#include "Link/LinkMessage.h"
#include "Link/Listener.h"
#include "Link/ServicePaths.h"
#include "Link/UnixSocket.h"
#include "LinkTestSupport/LinkTestObjects.h"
#include "LinkTestSupport/LinkTestSupport.h"

namespace nimbrel {
namespace {

using testing::DiagnosticsRecorder;
using testing::TemporaryRuntime;
using testing::TestObject;
using testing::Waiter;

constexpr const char* kService = "dev.nimbrel.LinkTest";
// Small enough that a message over the limit can be written to a socket in one call. Listener and
// clients are given the same value.
constexpr std::size_t kMaximumMessageSize = 4096;

// Builds the bytes without a Connection, so that a test can put messages on the wire that break
// the rules of the exchange.
Data encode(const LinkMessage& message) {
  Data out;
  EXPECT_TRUE(appendLinkMessage(out, message).ok());
  return out;
}

// Waits until the peer closes `fd` (read gives 0 or a reset).
bool closedByPeer(int fd) {
  // Anything the peer sent before closing is read and thrown away, and the time-out starts afresh
  // with each turn. A time-out or any other read error counts as not closed. The reset case
  // matters because closing a Unix socket with unread input gives the other end ECONNRESET instead
  // of a plain end of file.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(testing::kEventTimeout.count() * 1000)) <= 0) return false;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0) return false;
  }
}

class ListenerTest : public ::testing::Test, public ListenerDelegate {
 protected:
  void SetUp() override {
    ListenerOptions options;
    // With no idle period set, a quiet moment in a test does not count as a reason to exit.
    options.idlePeriod.reset();
    options.maximumMessageSize = kMaximumMessageSize;
    auto made = Listener::forService(kService, std::move(options));
    ASSERT_TRUE(made.ok()) << made.error().description();
    listener_ = std::move(made).value();
    // The delegate must be in place before resume, because a listener without one closes the
    // connections it gets.
    listener_->setDelegate(this);
    listener_->resume();
  }
  void TearDown() override {
    // The listener goes first, so that accepted_ no longer grows while the loop walks it without
    // the lock.
    listener_.reset();
    for (auto& connection : accepted_) connection->invalidate();
    // Their handlers refer to this fixture.
    EXPECT_TRUE(waiter_.waitFor([&] { return ended_ == accepted_.size(); }));
  }

  bool shouldAcceptNewConnection(Listener&,
                                 const std::shared_ptr<Connection>& connection) override {
    // Exported objects report to a waiter of their own, apart from the one that guards accepted_
    // and ended_.
    auto object = std::make_shared<TestObject>(objectWaiter_);
    connection->setExportedObject(object);
    connection->setInvalidationHandler([this] { waiter_.notify([&] { ++ended_; }); });
    connection->resume();
    waiter_.notify([&] { accepted_.push_back(connection); });
    return true;
  }

  // The client has no invalidation handler that refers to the fixture, so TearDown needs to wait
  // only for the accepted ends.
  std::shared_ptr<Connection> connectClient() {
    auto connection = Connection::connectToService(kService, {}, kMaximumMessageSize);
    EXPECT_TRUE(connection.ok()) << connection.error().description();
    (*connection)->resume();
    return *connection;
  }

  bool pings(const std::shared_ptr<Connection>& client) {
    // Shared with the reply handler, because a reply that comes after the time-out would otherwise
    // write to a local that is gone. A wrong answer leaves it false and so ends as a time-out.
    auto done = std::make_shared<bool>(false);
    client->remoteObjectProxy().send(
        "ping", {}, testing::acceptReply([this, done](Value::Array arguments) {
          waiter_.notify([&] { *done = arguments == Value::Array{"pong"}; });
        }));
    return waiter_.waitFor([&] { return *done; });
  }

  // Declared first, so the directory exists before the listener binds in it and is removed only
  // after the other members are gone.
  TemporaryRuntime runtime_;
  Waiter waiter_;
  Waiter objectWaiter_;
  std::unique_ptr<Listener> listener_;
  std::vector<std::shared_ptr<Connection>> accepted_;
  std::size_t ended_ = 0;
};

TEST_F(ListenerTest, TheSocketAndItsDirectoryArePrivate) {
  auto path = serviceSocketPath(kService);
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, runtime_.path() + "/" + kService + ".sock");
  struct stat info {};
  ASSERT_EQ(::stat(path->c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // Only the owner may read or write the socket, and the directory's 0700 below keeps other users
  // from reaching it at all.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(runtime_.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A second service under the same name is refused while the first runs.
  auto second = Listener::forService(kService, {});
  ASSERT_FALSE(second.ok());
  ASSERT_TRUE(second.error().is<SystemError>());
  EXPECT_EQ(second.error().as<SystemError>()->errnoValue(), EADDRINUSE);
}

TEST_F(ListenerTest, ABrokenPeerEndsOnlyItsOwnConnection) {
  struct Case {
    const char* name;
    Data bytes;
    const char* record;
  };
  // The data alone is already 4096 bytes, so the envelope around it takes the message over the
  // limit.
  Data tooLarge = encode(LinkMessage::notification("note", {Data(kMaximumMessageSize, 1)}));
  const Case cases[] = {
      {"not MessagePack", Data{0xc1, 0x00, 0x00}, "Invalid message"},
      {"an array that is not a message", Data{0x92, 0x07, 0xc0}, "Invalid message"},
      {"over the maximum size", tooLarge, "Message too large"},
      {"unknown operation", encode(LinkMessage::request(1, "launchRockets", {})),
       "Message refused"},
      {"wrong arity", encode(LinkMessage::request(1, "ping", {1})), "Message refused"},
      {"response to no request", encode(LinkMessage::response(9, Value::Array{})),
       "Invalid message"},
  };
  // Stays connected through all the cases and is pinged after each one, which shows that the
  // listener and its other connections go on working.
  auto good = connectClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case, since several cases expect the same "Invalid message" text and
    // an earlier record must not satisfy a later case.
    DiagnosticsRecorder recorder;
    auto path = serviceSocketPath(kService);
    auto bad = connectUnixSocket(*path);
    ASSERT_TRUE(bad.ok());
    ASSERT_EQ(::write(bad->get(), c.bytes.data(), c.bytes.size()),
              static_cast<ssize_t>(c.bytes.size()));
    EXPECT_TRUE(closedByPeer(bad->get()));
    EXPECT_TRUE(recorder.waitForRecord(c.record, kService));
    EXPECT_TRUE(pings(good));
  }
  EXPECT_TRUE(good->isValid());
  good->invalidate();
}

TEST_F(ListenerTest, AConnectionOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  DiagnosticsRecorder recorder;
  const std::string path = *serviceSocketPath(kService);
  // Let the other user reach the socket; the directory's mode is the first
  // fence and this test is about the second one.
  ASSERT_EQ(::chmod(runtime_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  // Filled in before the fork, so that the child has nothing left to do but make system calls.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The exit code tells the parent what happened: 0 means refused, 2 that the user could not be
  // changed, 3 that connecting failed, 4 that the socket was not closed in time or sent a byte.
  // The group is changed first, because after setuid the process no longer has the right to do so.
  if (child == 0) {
    // Only system calls here: other threads of this process may hold locks.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::_exit(3);
    }
    // Refused: the listener closes the socket without a word.
    pollfd p{fd, POLLIN, 0};
    char byte;
    ::_exit(::poll(&p, 1, 10000) == 1 && ::read(fd, &byte, 1) <= 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(recorder.waitForRecord("Peer refused", kService));
  EXPECT_EQ(recorder.metadata("Peer refused", "peer uid"), "65534");
  std::lock_guard lock(waiter_.mutex());
  // The delegate was not asked: the user check comes before shouldAcceptNewConnection.
  EXPECT_TRUE(accepted_.empty());
}

TEST_F(ListenerTest, WithoutADelegateConnectionsAreClosed) {
  // Takes the delegate away from a listener that is already running; the connection made next must
  // be closed, not left waiting.
  listener_->setDelegate(nullptr);
  auto bad = connectUnixSocket(*serviceSocketPath(kService));
  ASSERT_TRUE(bad.ok());
  EXPECT_TRUE(closedByPeer(bad->get()));
}

TEST(ListenerIdleExit, RunsTheActionOncePerIdleStretch) {
  TemporaryRuntime runtime;
  DiagnosticsRecorder recorder;
  Waiter waiter;
  int exits = 0;
  ListenerOptions options;
  // A period of zero makes the action due as soon as the listener is idle, so the test needs no
  // sleep.
  options.idlePeriod = std::chrono::steady_clock::duration::zero();
  options.idleExitAction = [&] { waiter.notify([&] { ++exits; }); };
  auto listener = Listener::forService("idle", std::move(options));
  ASSERT_TRUE(listener.ok());

  // Resumes the connection but keeps no reference to it, so its place in the listener's count does
  // not depend on the delegate.
  struct Accept : ListenerDelegate {
    explicit Accept(Waiter& w) : waiter(w) {}
    bool shouldAcceptNewConnection(Listener&, const std::shared_ptr<Connection>& c) override {
      c->resume();
      waiter.notify([&] { ++accepted; });
      return true;
    }
    Waiter& waiter;
    int accepted = 0;
  } delegate(waiter);
  (*listener)->setDelegate(&delegate);
  (*listener)->resume();
  // Idle from the start: once.
  ASSERT_TRUE(waiter.waitFor([&] { return exits == 1; }));

  auto client = Connection::connectToService("idle");
  ASSERT_TRUE(client.ok());
  (*client)->resume();
  ASSERT_TRUE(waiter.waitFor([&] { return delegate.accepted == 1; }));
  EXPECT_EQ((*listener)->connectionCount(), 1u);
  (*client)->invalidate();
  // Idle again after the last connection ended: once more.
  ASSERT_TRUE(waiter.waitFor([&] { return exits == 2; }));
  (*listener)->invalidate();
  std::lock_guard lock(waiter.mutex());
  // Two idle stretches, one before the client came and one after it left, give exactly two runs.
  // An action repeated within a stretch would push the count higher.
  EXPECT_EQ(exits, 2);
}

TEST(ListenerIdleExit, AnActionThatInvalidatesClosesTheSocketBeforeItGoesOn) {
  TemporaryRuntime runtime;
  Waiter waiter;
  bool refused = false;
  // The action is written before the listener exists, so it reaches the listener through this
  // pointer, which is set before resume.
  std::unique_ptr<Listener>* held = nullptr;
  ListenerOptions options;
  options.idlePeriod = std::chrono::steady_clock::duration::zero();
  // As the service's action does before it ends the process: from here on a
  // client is refused (and would start a new service) instead of waiting in
  // a backlog nobody accepts from.
  options.idleExitAction = [&] {
    (*held)->invalidate();
    // ECONNREFUSED means that the socket's path is still there but nobody listens on it; a missing
    // path would give ENOENT. A successful connect leaves error null, so refused stays false and
    // the wait below fails.
    auto late = connectUnixSocket(*serviceSocketPath("idle"));
    const auto* error = late ? nullptr : late.error().as<SystemError>();
    waiter.notify([&] { refused = error != nullptr && error->errnoValue() == ECONNREFUSED; });
  };
  auto listener = Listener::forService("idle", std::move(options));
  ASSERT_TRUE(listener.ok());
  // Must come before resume: with a period of zero the action can run right after it and would
  // find a null pointer.
  held = &listener.value();
  (*listener)->resume();
  EXPECT_TRUE(waiter.waitFor([&] { return refused; }));
}

}  // namespace
}  // namespace nimbrel

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "Foundation/SystemError.h"
#include "Link/Connection.h"
#include "Link/LinkError.h"
#include "Link/ServicePaths.h"
#include "Link/UnixSocket.h"
#include "LinkTestSupport/LinkTestSupport.h"

namespace nimbrel {
namespace {

using testing::DiagnosticsRecorder;
using testing::TemporaryRuntime;
using testing::Waiter;

constexpr const char* kService = "dev.nimbrel.ActivationTest";

ServiceLaunchOptions testServiceLaunch() {
  ServiceLaunchOptions launch;
  launch.executablePath = LINK_TEST_SERVICE_PATH;
  launch.arguments = {kService};
  // The service exits as soon as nobody needs it.
  launch.environment = {{"NIMBREL_IDLE_EXIT_SECONDS", "0"}};
  return launch;
}

// Waits for process `pid` (not our child: the service is detached) to end.
bool waitForExit(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;  // gone already
  pollfd p{fd, POLLIN, 0};
  const bool exited = ::poll(&p, 1, static_cast<int>(testing::kEventTimeout.count() * 1000)) == 1;
  ::close(fd);
  return exited;
}

class ActivationTest : public ::testing::Test {
 protected:
  std::shared_ptr<Connection> connect() {
    auto connection = Connection::connectToService(kService, testServiceLaunch());
    EXPECT_TRUE(connection.ok()) << connection.error().description();
    if (!connection) return nullptr;
    (*connection)->setInvalidationHandler([this] { waiter_.notify([&] { ++invalidations_; }); });
    (*connection)->resume();
    return *connection;
  }

  // Sends request `method` and waits for its single result.
  Value call(const std::shared_ptr<Connection>& connection, const std::string& method) {
    auto answer = std::make_shared<std::optional<Value>>();
    connection->remoteObjectProxy().send(
        method, {}, testing::acceptReply([this, answer](Value::Array arguments) {
          waiter_.notify([&] { *answer = arguments.size() == 1 ? arguments[0] : Value(); });
        }));
    EXPECT_TRUE(waiter_.waitFor([&] { return answer->has_value(); })) << method;
    return answer->value_or(Value());
  }

  pid_t servicePid(const std::shared_ptr<Connection>& connection) {
    return static_cast<pid_t>(call(connection, "pid").integerValue().value_or(-1));
  }

  void end(const std::shared_ptr<Connection>& connection) {
    const int before = [&] {
      std::lock_guard lock(waiter_.mutex());
      return invalidations_;
    }();
    connection->invalidate();
    EXPECT_TRUE(waiter_.waitFor([&] { return invalidations_ > before; }));
  }

  TemporaryRuntime runtime_;
  DiagnosticsRecorder recorder_;
  Waiter waiter_;
  int invalidations_ = 0;
};

TEST_F(ActivationTest, AClientStartsTheServiceWhichServesUntilItIsIdle) {
  auto first = connect();
  ASSERT_TRUE(first);
  EXPECT_EQ(call(first, "ping"), Value("pong"));
  const pid_t pid = servicePid(first);
  ASSERT_GT(pid, 0);
  EXPECT_NE(pid, ::getpid());
  EXPECT_TRUE(recorder_.waitForRecord("Service started", kService));

  // A second client finds the running service.
  auto second = connect();
  ASSERT_TRUE(second);
  EXPECT_EQ(servicePid(second), pid);
  end(first);
  end(second);

  // No connection left: the service exits, and the next client starts a new
  // one on the socket the old one left behind.
  ASSERT_TRUE(waitForExit(pid));
  auto third = connect();
  ASSERT_TRUE(third);
  const pid_t next = servicePid(third);
  EXPECT_GT(next, 0);
  EXPECT_NE(next, pid);
  end(third);
  EXPECT_TRUE(waitForExit(next));

  // The service's output went to the log, not to this terminal.
  std::ifstream log(runtime_.path() + "/nimbrel/extension-host.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("Idle exit"), std::string::npos) << text.str();
}

TEST_F(ActivationTest, AProcessActivityHoldsOffTheIdleExit) {
  auto first = connect();
  ASSERT_TRUE(first);
  const pid_t pid = servicePid(first);
  first->remoteObjectProxy().send("beginActivity", {});
  EXPECT_EQ(call(first, "ping"), Value("pong"));  // the activity has begun
  end(first);

  auto second = connect();
  ASSERT_TRUE(second);
  EXPECT_EQ(servicePid(second), pid);
  second->remoteObjectProxy().send("endActivity", {});
  end(second);
  EXPECT_TRUE(waitForExit(pid));
}

TEST_F(ActivationTest, AnExecutableThatCannotStartFailsTheConnect) {
  ServiceLaunchOptions launch = testServiceLaunch();
  launch.executablePath = runtime_.path() + "/missing-service";
  auto connection = Connection::connectToService(kService, launch);
  ASSERT_FALSE(connection.ok());
  const auto* link = connection.error().as<LinkError>();
  ASSERT_NE(link, nullptr) << connection.error().description();
  EXPECT_EQ(link->linkCode(), LinkError::serviceLaunchFailed);
  EXPECT_NE(link->message().find("No such file or directory"), std::string::npos);
  // Nothing is left listening for the next attempt to trip over.
  EXPECT_NE(::access(serviceSocketPath(kService)->c_str(), F_OK), 0);

  // Without an executable nobody is started: the connect's own error.
  auto plain = Connection::connectToService(kService);
  ASSERT_FALSE(plain.ok());
  ASSERT_TRUE(plain.error().is<SystemError>());
  EXPECT_EQ(plain.error().as<SystemError>()->errnoValue(), ENOENT);
}

TEST(ServicePeer, AServiceOfAnotherUserIsRefused) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  EXPECT_TRUE(requirePeerUid(ours.get(), "/run/s.sock").ok());
  // The seam: a peer of this user seen by a process that expects another.
  const uid_t other = ::geteuid() + 1;
  auto refused = requirePeerUid(ours.get(), "/run/s.sock", other);
  ASSERT_FALSE(refused.ok());
  ASSERT_TRUE(refused.error().is<LinkError>());
  EXPECT_EQ(refused.error().as<LinkError>()->linkCode(), LinkError::peerRefused);
  EXPECT_EQ(refused.error().localizedDescription(),
            "The service at /run/s.sock runs as uid " + std::to_string(::geteuid()) +
                ", not as this user (uid " + std::to_string(other) + "): refused");
}

TEST(ServicePeer, AClientRefusesAListenerOfAnotherUserOnTheServiceSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  TemporaryRuntime runtime;
  const std::string path = *serviceSocketPath(kService);
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls here. The socket is bound in the private directory
    // as root; listening as another user gives it that user's credentials.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::_exit(2);
    }
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    char byte;
    (void)!::read(done[0], &byte, 1);  // until the parent is done
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  auto connection = Connection::connectToService(kService, testServiceLaunch());
  (void)!::write(done[1], "d", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (const int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  ASSERT_FALSE(connection.ok());
  ASSERT_TRUE(connection.error().is<LinkError>()) << connection.error().description();
  EXPECT_EQ(connection.error().as<LinkError>()->linkCode(), LinkError::peerRefused);
  EXPECT_NE(connection.error().localizedDescription().find("runs as uid 65534"), std::string::npos);
}

}  // namespace
}  // namespace nimbrel

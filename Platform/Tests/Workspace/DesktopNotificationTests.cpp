// Desktop notifications against a notification server of the test's own: a
// private session bus (dbus-daemon) and a GDBus object that records what it
// is sent.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/ScopedEnvironment.h"
#include "Workspace/DesktopNotification.h"

namespace nimbrel {
namespace {

using ::testing::HasSubstr;

// A dbus-daemon on a socket of its own, ended with the object.
class PrivateBus {
 public:
  // Failures are not reported here: they leave address_ empty, which the caller has to check
  // before using the bus.
  PrivateBus() {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon's standard output becomes the write end of the pipe, and --print-address=1 makes
    // it print its address on that descriptor. --nofork keeps the daemon in the spawned process,
    // so pid_ is the one to signal and reap.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    const int spawned =
        posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
    // The parent's write end is closed right after this. If it stayed open, the read below would
    // wait forever when the daemon exits without printing.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      // A failed spawn may leave pid_ with an unspecified value, and the destructor must not
      // signal a process it did not start.
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    char buffer[512];
    std::string line;
    ssize_t got = 0;
    // The address may arrive in pieces, so reading goes on until the newline, the end of the
    // output or an error.
    while (line.find('\n') == std::string::npos &&
           (got = ::read(out[0], buffer, sizeof buffer)) > 0) {
      line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    address_ = line.substr(0, line.find('\n'));
  }
  ~PrivateBus() {
    // The wait after the signal reaps the child, so no zombie is left and the bus has ended before
    // the test goes on.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// The arguments in order make the signature susssasa{sv}i, which the format string in call() must
// match. GDBus checks incoming calls against this description before the handler sees them.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// Owns org.freedesktop.Notifications on `address` from a thread of its own
// and records each Notify as "application|summary|body|urgency".
class RecordingServer {
 public:
  // Returns only after the thread has finished its setup, so a test can post as soon as the object
  // exists.
  explicit RecordingServer(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this, address] {
      // GDBus delivers method calls to the context that is the thread's default when the object is
      // registered. Without this push they would go to the global context, which nobody runs here.
      g_main_context_push_thread_default(context_);
      GError* error = nullptr;
      connection_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      if (connection_ != nullptr) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        static const GDBusInterfaceVTable vtable = {&RecordingServer::call, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so a client that finds the name
        // also finds the object behind it.
        g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
      } else if (error != nullptr) {
        g_error_free(error);
      }
      {
        // ready_ is set even when the connection failed, since the constructor would otherwise
        // wait forever. Such a failure shows up later, when the posted notification is not
        // answered.
        std::lock_guard lock(mutex_);
        ready_ = true;
      }
      changed_.notify_all();
      g_main_loop_run(loop_);
      // Dropping the connection makes the bus release the name, which the last part of the first
      // test depends on.
      if (connection_ != nullptr) g_object_unref(connection_);
      g_main_context_pop_thread_default(context_);
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
  }
  ~RecordingServer() {
    // The quit runs as a source on the loop's own thread. A direct g_main_loop_quit that came
    // before g_main_loop_run would be lost and the join would hang, while a queued source is still
    // handled once the loop runs.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    // The thread uses the loop and the context until it ends, so both are released only after the
    // join.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Runs on the server's thread, while received() is called from the test's thread; hence the lock
  // around received_.
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    const gchar* application = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    guint32 replaces = 0;
    const gchar* icon = nullptr;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = 0;
    // The &s strings point into parameters and are not freed. The iterator for "as" and the
    // variant for "@a{sv}" belong to this function and are released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &application, &replaces, &icon, &summary,
                  &body, &actions, &hints, &timeout);
    // 255 stays in place when the hint is missing or is not a byte, so the recorded text shows
    // that no urgency came through.
    guchar urgency = 255;
    g_variant_lookup(hints, "urgency", "y", &urgency);
    auto* server = static_cast<RecordingServer*>(self);
    {
      std::lock_guard lock(server->mutex_);
      server->received_.push_back(std::string(application) + "|" + summary + "|" + body + "|" +
                                  std::to_string(urgency));
    }
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    // The entry is recorded before the reply goes out, so a caller that has its id back can count
    // on finding it in received(). The fixed id 7 is what the test expects to get.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::vector<std::string> received_;
};

TEST(DesktopNotification, ReachesTheSessionsNotificationServer) {
  if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "dbus-daemon is missing (scripts/install-deps installs it)";
  }
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon printed no address";
  testing::ScopedEnvironment environment("DBUS_SESSION_BUS_ADDRESS", bus.address());
  {
    // The inner block ends the server while the bus keeps running, so the last post reaches a
    // working bus on which nobody owns the name.
    RecordingServer server(bus.address());
    auto posted = postDesktopNotification(
        {"Nimbrel", "Saved", "3 tasks", DesktopNotification::Urgency::normal});
    ASSERT_TRUE(posted.ok()) << posted.error().localizedDescription();
    EXPECT_EQ(*posted, 7u);
    ASSERT_TRUE(
        postDesktopNotification({"Nimbrel", "Failed", "", DesktopNotification::Urgency::critical})
            .ok());
    // The final field is the urgency byte as it was sent: 1 for normal and 2 for critical. The
    // empty body shows as two bars in a row.
    EXPECT_EQ(server.received(),
              (std::vector<std::string>{"Nimbrel|Saved|3 tasks|1", "Nimbrel|Failed||2"}));
  }
  // The server is gone: nobody takes it.
  auto unanswered =
      postDesktopNotification({"Nimbrel", "Lost", "", DesktopNotification::Urgency::low});
  ASSERT_FALSE(unanswered.ok());
  EXPECT_THAT(unanswered.error().localizedDescription(),
              HasSubstr("No notification server took it"));
}

TEST(DesktopNotification, WithoutASessionBusNothingIsStarted) {
  testing::ScopedEnvironment environment;
  // With the variable unset the post must fail with its own message, not reach the session of
  // whoever runs the tests.
  environment.unset("DBUS_SESSION_BUS_ADDRESS");
  auto posted =
      postDesktopNotification({"Nimbrel", "Hi", "", DesktopNotification::Urgency::normal});
  ASSERT_FALSE(posted.ok());
  EXPECT_EQ(posted.error().localizedDescription(),
            "No session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
}

}  // namespace
}  // namespace nimbrel

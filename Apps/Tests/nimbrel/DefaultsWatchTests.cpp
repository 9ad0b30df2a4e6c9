/*
 * Runs the nimbrel command line as child processes and checks that changes to a defaults domain
 * cross process boundaries, to an observer in the test process as well as to a running `defaults
 * watch`. The two tests that follow a watch set the scratch directory in the environment before
 * they open the store and start children, so that both sides are pointed at the same place. Each
 * then repeats a probe write until the watch answers, makes the real changes, reads their lines
 * and ends the watch with SIGINT.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Defaults/UserDefaults.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchDirectory.h"
#include "UserDefaults/UserDefaults+Additions.h"

extern char** environ;

namespace nimbrel {
namespace {

constexpr const char* kDomain = "com.example.watch";

// A `nimbrel` child with its stdout on a pipe this test reads line by line.
class CLIProcess {
 public:
  explicit CLIProcess(std::vector<std::string> arguments) {
    // The program goes in before the pointers are taken, since an insertion moves the strings they
    // point into. posix_spawn does not search PATH, so this has to be a path.
    arguments.insert(arguments.begin(), NIMBREL_CLI_PATH);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec keeps both pipe ends out of the children; the copy that dup2 puts on standard
    // output lacks the flag and survives. A stray write end held by another child would hide the
    // end of the output from nextLine().
    if (::pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  // stop() and wait() set pid_ to -1 once the child is reaped, so a process number the system may
  // have reused is not signalled here. A child still running is killed first, or waitpid could
  // block.
  ~CLIProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  CLIProcess(const CLIProcess&) = delete;
  CLIProcess& operator=(const CLIProcess&) = delete;

  // The next line of output without its line end; nothing after 10 s or at
  // the end of the output.
  std::optional<std::string> nextLine() {
    // One deadline covers the whole call, so output that trickles in does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        // A read can bring several lines: after "a\nb\n" this returns "a" and leaves "b\n", which
        // the next call returns without reading.
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{out_, POLLIN, 0};
      // A timeout or an interrupted poll goes round again, and the check above decides whether
      // time is up.
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t count = ::read(out_, chunk, sizeof chunk);
      if (count <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }

  // Sends `signal` and returns the exit status (-1: ended by a signal).
  int stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    const pid_t waited = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Reads nothing from the pipe, so it suits commands with little output: a child that filled the
  // pipe would block and not exit.
  int wait() {
    int status = 0;
    const pid_t waited = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

TEST(DefaultsWatch, AWriteByTheCLIReachesAnObserversQueueAndARunningWatch) {
  testing::ScratchDirectory scratch("nimbrel-watch-");
  testing::ScopedEnvironment environment("NIMBREL_DEFAULTS_DIR", scratch.path().string());
  auto opened = UserDefaults::open(kDomain);
  ASSERT_TRUE(opened.ok()) << opened.error().description();
  std::shared_ptr<UserDefaults> store = std::move(opened).value();

  CLIProcess watch({"defaults", "watch", "--json", kDomain});
  // The watch hears nothing until it has subscribed: nudge a probe key until
  // its line comes back, so the write below cannot slip in before.
  std::optional<std::string> line;
  for (int attempt = 0; attempt < 20 && !line; ++attempt) {
    ASSERT_TRUE(store->set("probe", attempt).ok());
    line = watch.nextLine();
  }
  ASSERT_TRUE(line.has_value());
  ASSERT_NE(line->find(R"("key":"probe")"), std::string::npos) << *line;

  // Declared before the observer, whose callback refers to both, so that they outlive it.
  int calls = 0;
  bool onMain = false;
  auto observer = observeKey(store, "fontSize", {}, DispatchQueue::main(),
                             [&](UserDefaults& defaults, const std::string&) {
                               onMain = DispatchQueue::main().isCurrent();
                               if (defaults.integer("fontSize") == 14) ++calls;
                             });
  CLIProcess write({"defaults", "write", kDomain, "fontSize", "-int", "14"});
  ASSERT_EQ(write.wait(), 0);
  EXPECT_TRUE(runMainQueueUntil([&] { return calls == 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(onMain);

  // Lines of earlier probes may still come first.
  std::optional<std::string> change;
  while ((change = watch.nextLine()) && change->find(R"("key":"probe")") != std::string::npos) {
  }
  EXPECT_EQ(change,
            R"({"domain":"com.example.watch","key":"fontSize","kind":"integer","value":14})");

  CLIProcess remove({"defaults", "delete", kDomain, "fontSize"});
  ASSERT_EQ(remove.wait(), 0);
  EXPECT_EQ(watch.nextLine(), R"({"domain":"com.example.watch","key":"fontSize","deleted":true})");
  // Zero shows that the watch handled SIGINT and exited by itself; death by the signal would give
  // -1.
  EXPECT_EQ(watch.stop(SIGINT), 0);
}

// Text lines show a value as `defaults read` does: a boolean as 1 or 0.
TEST(DefaultsWatch, TextLinesShowValuesAsReadDoes) {
  testing::ScratchDirectory scratch("nimbrel-watch-");
  testing::ScopedEnvironment environment("NIMBREL_DEFAULTS_DIR", scratch.path().string());
  auto opened = UserDefaults::open(kDomain);
  ASSERT_TRUE(opened.ok()) << opened.error().description();
  std::shared_ptr<UserDefaults> store = std::move(opened).value();

  CLIProcess watch({"defaults", "watch", kDomain});
  std::optional<std::string> line;
  for (int attempt = 0; attempt < 20 && !line; ++attempt) {
    ASSERT_TRUE(store->set("probe", attempt).ok());
    line = watch.nextLine();
  }
  ASSERT_TRUE(line.has_value());
  // Skips lines left over from the probes. The changes below are made one at a time, each line
  // being read before the next write.
  const auto nextChange = [&] {
    std::optional<std::string> change;
    while ((change = watch.nextLine()) && change->starts_with("probe = ")) {
    }
    return change;
  };
  ASSERT_TRUE(store->set("on", true).ok());
  EXPECT_EQ(nextChange(), "on = 1");
  ASSERT_TRUE(store->set("on", false).ok());
  EXPECT_EQ(nextChange(), "on = 0");
  ASSERT_TRUE(store->set("title", "two words").ok());
  EXPECT_EQ(nextChange(), "title = \"two words\"");
  EXPECT_EQ(watch.stop(SIGINT), 0);
}

TEST(DefaultsWatch, BadArgumentsExitTwo) {
  CLIProcess noDomain({"defaults", "watch"});
  EXPECT_EQ(noDomain.wait(), 2);
  CLIProcess tooMany({"defaults", "watch", "a", "b", "c"});
  EXPECT_EQ(tooMany.wait(), 2);
}

}  // namespace
}  // namespace nimbrel

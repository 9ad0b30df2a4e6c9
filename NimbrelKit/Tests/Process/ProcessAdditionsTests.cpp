/*
 * Exercises the helpers that run external programs: a general synchronous run with captured
 * streams, and wrappers for unzipping, clearing download marks, disk images, relaunching an
 * application and shell commands. Some cases run real programs such as /bin/sh to see true
 * statuses, signals and output. Others use stub tools under a separate root that record how they
 * were called, or a recording runner that starts nothing, to check the exact program and
 * arguments. Failures are checked by error type, message text or errno.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Errors/NimbrelError.h"
#include "Foundation/SystemError.h"
#include "Process/Process+Additions.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using testing::ScratchDirectory;

// Remembers every launch and answers each with `answer`.
class RecordingRunner final : public ProcessRunner {
 public:
  // Starts no process. It stores the launch and returns the prepared answer, so a test can inspect
  // the exact command or see that nothing was asked for.
  Result<ProcessResult> run(const ProcessLaunch& launch) override {
    launches.push_back(launch);
    return answer;
  }

  std::vector<ProcessLaunch> launches;
  // Set by a lambda that is called on the spot, so a new runner reports exit status 0 until a test
  // assigns something else.
  ProcessResult answer = [] {
    ProcessResult result;
    result.exitStatus = 0;
    return result;
  }();
};

// An error of another type yields a text that no expected message matches, so the comparison fails
// instead of dereferencing null.
std::string messageOf(const Error& error) {
  const auto* nimbrel = error.as<NimbrelError>();
  return nimbrel != nullptr ? nimbrel->errorDescription() : "<not a NimbrelError>";
}

// Splits the NUL-terminated words a stub wrote.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  // A word counts only if a NUL ends it, so empty words survive and an unfinished tail is dropped:
  // a, NUL, NUL, b gives "a" and "".
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  return result;
}

// A failed ASSERT returns only from this helper; the caller carries on with the failure recorded.
void makeExecutable(const std::string& path, const std::string& script) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(script.c_str(), file);
  std::fclose(file);
  ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
}

TEST(SyncRun, CapturesOnlyTheStreamsAskedForAndDecodesThemAsUTF8) {
  // The last two arguments are ignoreOutput and ignoreErrors. An ignored stream gives no value at
  // all, while one that is captured but silent gives an empty string.
  auto quiet = NSTask::syncRun("/bin/sh", {"-c", "exit 0"}, false, true);
  ASSERT_TRUE(quiet) << quiet.error().description();
  EXPECT_EQ(quiet->output, "");
  EXPECT_EQ(quiet->errors, std::nullopt);

  // The octal escapes are the bytes C3 A9, a valid UTF-8 pair, and FF, which cannot occur in
  // UTF-8. The pair is kept, and the lone byte becomes U+FFFD, encoded as EF BF BD.
  auto both =
      NSTask::syncRun("/bin/sh", {"-c", "printf 'caf\\303\\251\\377'; printf e >&2"}, false, false);
  ASSERT_TRUE(both) << both.error().description();
  EXPECT_EQ(both->output, "caf\xC3\xA9\xEF\xBF\xBD");
  EXPECT_EQ(both->errors, "e");
}

TEST(SyncRun, TenMegabytesOnEachStreamComeBackWhole) {
  // 10u << 20 is 10485760 bytes, far more than a pipe holds by default. The script finishes its
  // output before it writes any errors, so a reader that first drained the error stream to its end
  // would block for good, with the child stuck on a full output pipe.
  const std::string size = std::to_string(10u << 20);
  auto result = NSTask::syncRun("/bin/sh",
                                {"-c", "head -c " + size + " /dev/zero | tr '\\0' o; head -c " +
                                           size + " /dev/zero | tr '\\0' e >&2"},
                                false, false);
  ASSERT_TRUE(result) << result.error().description();
  EXPECT_EQ(result->output->size(), 10u << 20);
  EXPECT_EQ(result->errors->size(), 10u << 20);
}

TEST(SyncRun, FailureMessageNamesStatusPathArgumentsAndCapturedStreams) {
  struct Case {
    const char* name;
    std::string script;
    bool ignoreOutput;
    bool ignoreErrors;
    std::string expected;
  };
  // The expected text uses the same formatter as the message, so these cases check what surrounds
  // the list; the quoting itself has a case of its own below.
  auto arguments = [](const std::string& script) {
    return NSTask::argumentListDescription({"-c", script});
  };
  const std::string three = "echo out; echo err >&2; exit 3";
  // $$ is the shell's own process id, so the shell dies by a signal after writing. What it wrote
  // before that still has to reach the message.
  const std::string killed = "echo out; kill -KILL $$";
  const Case cases[] = {
      {"nothing captured", three, true, true,
       "Process terminated with status: 3, path: /bin/sh, arguments: " + arguments(three)},
      {"both captured", three, false, false,
       "Process terminated with status: 3, path: /bin/sh, arguments: " + arguments(three) +
           ", output: out\n, errors: err\n"},
      {"errors only", three, true, false,
       "Process terminated with status: 3, path: /bin/sh, arguments: " + arguments(three) +
           ", errors: err\n"},
      {"killed by a signal is a failure, never status 0", killed, false, true,
       "Process terminated with signal: SIGKILL (9), path: /bin/sh, arguments: " +
           arguments(killed) + ", output: out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = NSTask::syncRun("/bin/sh", {"-c", c.script}, c.ignoreOutput, c.ignoreErrors);
    ASSERT_FALSE(result);
    EXPECT_EQ(messageOf(result.error()), c.expected);
    const auto* error = result.error().as<NimbrelError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->location().rfind("Process+Additions.cpp:", 0), 0u) << error->location();
    EXPECT_TRUE(error->location().ends_with(" syncRun(_:withArguments:ignoreOutput:ignoreErrors:)"))
        << error->location();
  }
}

TEST(SyncRun, ArgumentListIsWrittenAsQuotedStrings) {
  EXPECT_EQ(NSTask::argumentListDescription({}), "[]");
  EXPECT_EQ(NSTask::argumentListDescription({"a b", "say \"hi\"", "back\\slash", "two\nlines"}),
            R"(["a b", "say \"hi\"", "back\\slash", "two\nlines"])");
  // No control character reaches the message raw.
  EXPECT_EQ(NSTask::argumentListDescription({std::string("nul\0bell\a\x1b", 10)}),
            R"(["nul\0bell\u{7}\u{1b}"])");
}

TEST(SyncRun, ProgramThatCannotStartGivesTheLaunchError) {
  // A program that never started has no status to report, so the error is the system's own, with
  // the path as its subject.
  auto result = NSTask::syncRun("/nonexistent/tool", {}, true, true);
  ASSERT_FALSE(result);
  const auto* error = result.error().as<SystemError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->errnoValue(), ENOENT);
  EXPECT_EQ(error->subject(), "/nonexistent/tool");
}

// Stub system tools under a root of their own: each records the file it
// runs from and its arguments as NUL-terminated words, prints on both
// streams and exits with $STUB_STATUS.
class StubTools : public ::testing::Test {
 protected:
  // $0 is the path the stub was started by, which tells a test that the tool came from the private
  // root and not from the real /usr/bin. Each run overwrites the record, so only the latest call
  // can be read back.
  void SetUp() override {
    for (const char* tool : {"/usr/bin/unzip", "/usr/bin/setfattr"}) {
      makeExecutable(root_.file(std::string("root") + tool),
                     "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + root_.file("record") +
                         "'\necho noise; echo noise >&2\nexit ${STUB_STATUS:-0}\n");
    }
  }

  std::vector<std::string> recorded() const { return words(root_.read("record")); }

  ScratchDirectory root_;
  // Looks programs up below this root, so /usr/bin/unzip resolves to the stub. It is built from
  // root_, which therefore has to be declared before it.
  SpawningProcessRunner runner_{root_.path() / "root"};
};

TEST_F(StubTools, UnzipRunsWithTheArchiveThenTheDestination) {
  auto unzipped = NSTask::syncUnzip(URL::fileURL("/tmp/An Archive.zip"),
                                    URL::fileURL("/tmp/out dir", true), runner_);
  ASSERT_TRUE(unzipped) << unzipped.error().description();
  // The destination is a directory URL but reaches unzip without a trailing slash, and each path
  // with a space stays one argument.
  EXPECT_EQ(recorded(), (std::vector<std::string>{runner_.resolve("/usr/bin/unzip"),
                                                  "/tmp/An Archive.zip", "-d", "/tmp/out dir"}));
}

TEST_F(StubTools, ExitStatusAloneDecidesAndTheMessageHasNoStreamParts) {
  // The stub reads this variable for its exit status, so the child has to inherit the test's
  // environment.
  testing::ScopedEnvironment environment("STUB_STATUS", "2");
  auto unzipped =
      NSTask::syncUnzip(URL::fileURL("/tmp/a.zip"), URL::fileURL("/tmp/out", true), runner_);
  ASSERT_FALSE(unzipped);
  // The stub wrote to both streams, yet the message ends after the arguments. The path is the
  // plain one, not the resolved path under the private root.
  EXPECT_EQ(
      messageOf(unzipped.error()),
      R"(Process terminated with status: 2, path: /usr/bin/unzip, arguments: ["/tmp/a.zip", "-d", "/tmp/out"])");
}

// Marks `path` as downloaded; false where the file system refuses user
// attributes.
bool markAsDownloaded(const std::string& path) {
  // 21 is the length of the value without its terminating NUL.
  return ::setxattr(path.c_str(), "user.xdg.origin.url", "https://example.com/x", 21, 0) == 0;
}

bool isMarked(const std::string& path) {
  // A null buffer of size 0 asks only for the value's length, so an empty value still counts as
  // marked and a missing attribute gives -1. The l form looks at a link itself, not at its target.
  return ::lgetxattr(path.c_str(), "user.xdg.origin.url", nullptr, 0) >= 0;
}

TEST(SyncXattr, ClearsTheMarkThroughoutATreeAndAnUnmarkedItemIsNoFailure) {
  ScratchDirectory scratch;
  const std::string top = scratch.file("App");
  std::filesystem::create_directories(top + "/nested/deeper");
  const std::string marked = scratch.write("App/marked", "x");
  const std::string unmarked = scratch.write("App/unmarked", "x");
  const std::string deep = scratch.write("App/nested/deeper/marked file", "x");
  // On Linux a symbolic link cannot carry user attributes, so the walk also meets an item that can
  // have no mark.
  std::filesystem::create_symlink(marked, top + "/link");
  // The first attempt decides whether the file system takes user attributes at all; if not, the
  // case is skipped. After that, a refusal counts as a failure.
  if (!markAsDownloaded(top)) GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  ASSERT_TRUE(markAsDownloaded(marked));
  ASSERT_TRUE(markAsDownloaded(deep));

  auto cleared = NSTask::syncXattr(URL::fileURL(top, true));
  ASSERT_TRUE(cleared) << cleared.error().description();
  for (const std::string& path : {top, marked, unmarked, deep}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(isMarked(path));
  }

  // Nothing marked: nothing to run, so a runner without any programs will do.
  SpawningProcessRunner noPrograms(scratch.path() / "empty-root");
  EXPECT_TRUE(NSTask::syncXattr(URL::fileURL(top, true), noPrograms));
  EXPECT_TRUE(NSTask::syncXattr(URL::fileURL(unmarked), noPrograms));

  // A path that does not exist is an error, unlike an existing item without a mark.
  auto missing = NSTask::syncXattr(URL::fileURL(scratch.file("absent")));
  ASSERT_FALSE(missing);
  ASSERT_NE(missing.error().as<SystemError>(), nullptr);
  EXPECT_EQ(missing.error().as<SystemError>()->errnoValue(), ENOENT);
}

TEST_F(StubTools, XattrHandsOnlyMarkedItemsToTheTool) {
  const std::string marked = root_.write("marked", "x");
  root_.write("unmarked", "x");
  if (!markAsDownloaded(marked)) GTEST_SKIP() << "no user attributes here";
  ASSERT_TRUE(NSTask::syncXattr(URL::fileURL(marked), runner_));
  EXPECT_EQ(recorded(), (std::vector<std::string>{runner_.resolve("/usr/bin/setfattr"), "-x",
                                                  "user.xdg.origin.url", marked}));
}

TEST(DiskImages, AreRefusedWithoutRunningAnything) {
  RecordingRunner runner;
  auto mounted = NSTask::syncMountDMG(URL::fileURL("/tmp/a.dmg"), URL::fileURL("/mnt/a"), runner);
  ASSERT_FALSE(mounted);
  EXPECT_EQ(messageOf(mounted.error()), "Mounting disk images is not supported on this platform");
  auto unmounted = NSTask::syncUnmountDMG(URL::fileURL("/mnt/a"), runner);
  ASSERT_FALSE(unmounted);
  EXPECT_EQ(messageOf(unmounted.error()),
            "Unmounting disk images is not supported on this platform");
  EXPECT_TRUE(runner.launches.empty());
}

// A child that waits until it is killed: a process that is still running.
pid_t startWaitingChild() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // pause() returns after a handled signal, hence the loop. The child must not get past it, or
    // it would go on running the test program as a second copy.
    for (;;) ::pause();
  }
  return pid;
}

TEST(SyncRestart, RelaunchesTheBundleExecutableWithEveryArgumentIntactOnceTheProcessIsGone) {
  ScratchDirectory scratch;
  const std::string fifo = scratch.file("arguments");
  // The relaunched program is not a direct child that the test could wait for. Reading a FIFO
  // blocks until a writer opens it and ends when the writer closes it, which serves as the signal
  // instead.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path bundle = scratch.path() / "Nimbrel App.bundle";
  std::filesystem::create_directories(bundle);
  scratch.write("Nimbrel App.bundle/Info.json", R"({"CFBundleExecutable": "run app"})");
  // The stub reports whether the old process was still there when it ran,
  // then its arguments.
  makeExecutable((bundle / "run app").string(),
                 "#!/bin/sh\nif /bin/kill -0 \"$WAITED_PID\" 2>/dev/null; then s=alive; else "
                 "s=gone; fi\nprintf '%s\\0' \"$s\" \"$@\" > '" +
                     fifo + "'\n");

  // Several of these words would be split, expanded, run or dropped by a shell if they were not
  // quoted. The touch command would leave a file named injected, which the last check looks for.
  const std::vector<std::string> arguments = {"plain",
                                              "two words",
                                              "it's \"quoted\"",
                                              "$(touch " + scratch.file("injected") + ")",
                                              "back\\slash",
                                              "line\nend",
                                              "",
                                              "*",
                                              "--args"};
  const pid_t old = startWaitingChild();
  // Stops here if fork returned -1; the kill further down would otherwise go to every process the
  // user may signal.
  ASSERT_GT(old, 0);
  testing::ScopedEnvironment environment("WAITED_PID", std::to_string(old));
  // The old process is still alive at this point and is killed only afterwards, so the call has to
  // return without waiting for it.
  auto restarted = NSTask::syncRestart(URL::fileURL(bundle.string(), true), arguments, old);
  ASSERT_TRUE(restarted) << restarted.error().description();

  ::kill(old, SIGKILL);
  // A killed child stays a zombie until it is reaped, and kill -0 still succeeds on a zombie.
  // Without this wait the relaunch loop would not end.
  ASSERT_EQ(::waitpid(old, nullptr, 0), old);
  // Blocks until the relaunched stub has written and closed its end.
  std::vector<std::string> expected = {"gone"};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(words(testing::readFile(fifo)), expected);
  EXPECT_FALSE(std::filesystem::exists(scratch.file("injected")));
}

TEST(SyncRestart, RunsOneBackgroundShellLineAndRefusesATargetWithoutExecutable) {
  RecordingRunner runner;
  // The target is a plain file, not a bundle, so it is itself the program to relaunch.
  ASSERT_TRUE(NSTask::syncRestart(URL::fileURL("/bin/true"), {"a'b"}, 4242, runner));
  ASSERT_EQ(runner.launches.size(), 1u);
  EXPECT_EQ(runner.launches[0].program, "/bin/sh");
  // The parentheses and the & put the waiting loop into a background subshell, so sh can exit at
  // once while the loop goes on.
  EXPECT_EQ(runner.launches[0].arguments,
            (std::vector<std::string>{
                "-c", "(" + NSTask::relaunchCommand("/bin/true", {"a'b"}, 4242) + ") &"}));
  // A single quote cannot be escaped inside single quotes. Each one closes the string, adds an
  // escaped quote and opens a new string, so a'b becomes 'a'\''b'.
  EXPECT_EQ(NSTask::relaunchCommand("/bin/true", {"a'b"}, 4242),
            "while /bin/kill -0 4242 >/dev/null 2>&1; do /bin/sleep 0.1; done; '/bin/true' "
            "'a'\\''b'");

  ScratchDirectory scratch;
  scratch.write("Info.json", "{}");
  auto refused = NSTask::syncRestart(URL::fileURL(scratch.path().string(), true), {}, 4242, runner);
  ASSERT_FALSE(refused);
  EXPECT_EQ(messageOf(refused.error()), "Cannot find the executable of " + scratch.path().string());
  // Still the one launch from above, so the refusal came before anything was run.
  EXPECT_EQ(runner.launches.size(), 1u);
}

TEST(ExecuteShellCommand, AnswersTheStatusAndNeverZeroForASignal) {
  struct Case {
    std::vector<std::string> arguments;
    int expected;
  };
  // A death by signal becomes 128 plus the signal number, 137 for SIGKILL, as shells report it.
  // 127 is what env exits with when it cannot find the program.
  const Case cases[] = {
      {{"true"}, 0},
      {{"sh", "-c", "exit 5"}, 5},
      {{"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
      {{"nimbrel-no-such-program"}, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + std::to_string(c.expected));
    EXPECT_EQ(executeShellCommand(c.arguments), c.expected);
  }
  RecordingRunner runner;
  executeShellCommand({"ls", "-l"}, runner);
  ASSERT_EQ(runner.launches.size(), 1u);
  // env does the PATH lookup, so the command name is passed on unresolved as the first argument.
  EXPECT_EQ(runner.launches[0].program, "/usr/bin/env");
  EXPECT_EQ(runner.launches[0].arguments, (std::vector<std::string>{"ls", "-l"}));
  // Both streams go straight to the caller's own instead of being captured, which is why the
  // function can answer with a bare status.
  EXPECT_EQ(runner.launches[0].output, OutputMode::inherit);
  EXPECT_EQ(runner.launches[0].errors, OutputMode::inherit);
  EXPECT_FALSE(runner.launches[0].input);
}

}  // namespace
}  // namespace nimbrel

/*
 * Runs real child processes to check how the runner feeds input, drains output and reports the way
 * a child ended. Most tests build a launch with shell, run it through runOrFail and inspect the
 * result; those that expect a failed start call run directly and read the errno with systemErrno.
 * Large transfers are used where a runner that handled one stream at a time would block. The
 * SpawningProcessRunner test redirects absolute program paths into a scratch directory.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/SystemError.h"
#include "Process/ProcessRunner.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

// A launch of /bin/sh running `script`; the runner itself never uses a shell.
ProcessLaunch shell(std::string script, std::vector<std::string> arguments = {}) {
  ProcessLaunch launch;
  launch.program = "/bin/sh";
  // With sh -c, the word after the script becomes $0, so the trailing "sh" makes the caller's
  // arguments start at $1.
  launch.arguments = {"-c", std::move(script), "sh"};
  launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
  return launch;
}

// Records a failure and returns an empty result if the launch fails, so the caller carries on and
// its later checks may fail as well.
ProcessResult runOrFail(const ProcessLaunch& launch) {
  auto result = ProcessRunner::system().run(launch);
  if (!result) {
    ADD_FAILURE() << result.error().description();
    return {};
  }
  return *std::move(result);
}

// Three outcomes: 0 when the run worked, the errno for a SystemError, and -1 for an error of
// another type.
int systemErrno(const Result<ProcessResult>& result) {
  if (result) return 0;
  const auto* error = result.error().as<SystemError>();
  return error != nullptr ? error->errnoValue() : -1;
}

TEST(ProcessRunner, TenMegabytesOnEachStreamComeBackWhole) {
  // Standard error is written only after all of standard output: a runner
  // that read one stream to its end before the other would never return.
  const std::size_t size = 10u << 20;
  const auto result = runOrFail(
      shell("head -c $1 /dev/zero | tr '\\0' o; head -c $1 /dev/zero | tr '\\0' e >&2; exit 7",
            {std::to_string(size)}));
  // Exit status 7 shows that a failing child still delivers its full output and counts as a
  // result, not as an error.
  EXPECT_EQ(result.exitStatus, 7);
  EXPECT_FALSE(result.signal);
  EXPECT_FALSE(result.succeeded());
  ASSERT_EQ(result.output.size(), size);
  ASSERT_EQ(result.errors.size(), size);
  EXPECT_EQ(result.output.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(result.errors.find_first_not_of('e'), std::string::npos);
}

TEST(ProcessRunner, InputIsFedWhileOutputIsDrained) {
  std::string input;
  // Numbered lines make lost, repeated or reordered chunks visible, which a single repeated byte
  // would not. At 4 MiB the input far exceeds a default pipe buffer, so cat blocks unless its
  // output is read while input is still being written.
  for (int i = 0; input.size() < (4u << 20); ++i) input += std::to_string(i) + "\n";
  ProcessLaunch launch;
  launch.program = "cat";  // found on the search path
  launch.input = input;
  const auto result = runOrFail(launch);
  EXPECT_TRUE(result.succeeded());
  // Comparing inside EXPECT_TRUE avoids printing megabytes of text on a mismatch.
  EXPECT_TRUE(result.output == input);
}

TEST(ProcessRunner, ChildThatIgnoresItsInputDoesNotBreakTheCaller) {
  // The shell closes its standard input at once, so writing the 1 MiB below hits a pipe with no
  // reader, which raises SIGPIPE in the writer.
  ProcessLaunch launch = shell("exec 0<&-; echo done");
  launch.input = std::string(1u << 20, 'x');
  const auto result = runOrFail(launch);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output, "done\n");
  // Our own SIGPIPE was taken back, not left pending on this thread.
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  EXPECT_NE(sigismember(&pending, SIGPIPE), 1);
}

TEST(ProcessRunner, SignalIsReportedApartFromExitStatus) {
  // The shell kills itself, since $$ is its own process id. Exactly one of signal and exitStatus
  // is set for each child here.
  const auto killed = runOrFail(shell("echo before; kill -KILL $$"));
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_FALSE(killed.exitStatus);
  EXPECT_FALSE(killed.succeeded());
  EXPECT_EQ(killed.output, "before\n");
  EXPECT_EQ(killed.terminationDescription(), "signal 9 (SIGKILL)");

  // Shells report a death by signal 9 as 128 + 9 = 137; a child that exits with 137 itself must
  // still count as a normal exit.
  const auto exited = runOrFail(shell("exit 137"));
  EXPECT_EQ(exited.exitStatus, 137);
  EXPECT_FALSE(exited.signal);
  EXPECT_EQ(exited.terminationDescription(), "exit status 137");
}

TEST(ProcessRunner, ProgramsThatCannotStartAreClearErrors) {
  testing::ScratchDirectory directory;
  // Written without being made executable, so starting it gives EACCES although the file exists.
  const std::string notExecutable = directory.write("script", "#!/bin/sh\necho hi\n");
  struct Case {
    std::string program;
    int expected;
  };
  const Case cases[] = {
      {directory.file("missing"), ENOENT},
      {"nimbrel-no-such-program-anywhere", ENOENT},
      {notExecutable, EACCES},
      {directory.path().string(), EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ProcessLaunch launch;
    launch.program = c.program;
    auto result = ProcessRunner::system().run(launch);
    ASSERT_FALSE(result);
    EXPECT_EQ(systemErrno(result), c.expected);
    const auto* error = result.error().as<SystemError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->operation(), "posix_spawn");
    // The error names the program as the caller gave it, even for a bare name looked up on the
    // search path.
    EXPECT_EQ(error->subject(), c.program);
  }
}

TEST(ProcessRunner, ArgumentsEnvironmentAndDirectoryReachTheChildUnchanged) {
  testing::ScratchDirectory directory;
  const std::vector<std::string> arguments = {"two words", "$(echo no)", "'\"\\", "line\nend", ""};
  // printf repeats its format for each argument, so every one ends in a bar and the empty one
  // shows up as two bars in a row.
  ProcessLaunch launch = shell("printf '%s|' \"$@\"; printf '%s|' \"$NAME\" \"$(pwd)\"", arguments);
  launch.environment = std::vector<std::string>{"NAME=value with spaces", "PATH=/usr/bin:/bin"};
  launch.workingDirectory = directory.path();
  const auto result = runOrFail(launch);
  EXPECT_EQ(result.output, "two words|$(echo no)|'\"\\|line\nend||value with spaces|" +
                               directory.path().string() + "|");
}

TEST(ProcessRunner, OnlyTheStandardStreamsAreInherited) {
  // A descriptor this process leaves open across exec stays out of the child.
  const int leaked = ::dup(STDERR_FILENO);
  ASSERT_GE(leaked, 3);
  // No pipeline in the shell: it would hold the pipe's descriptors itself
  // for a moment, and `; true` keeps the shell from becoming `ls`, whose own
  // directory handle would show.
  const auto result = runOrFail(shell("ls /proc/$$/fd; true"));
  ::close(leaked);
  EXPECT_EQ(result.output, "0\n1\n2\n");
}

TEST(ProcessRunner, OutputModes) {
  ProcessLaunch launch = shell("echo out; echo err >&2");
  launch.output = OutputMode::discard;
  launch.errors = OutputMode::capture;
  auto result = runOrFail(launch);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "err\n");

  launch.output = OutputMode::capture;
  launch.errors = OutputMode::discard;
  result = runOrFail(launch);
  EXPECT_EQ(result.output, "out\n");
  EXPECT_EQ(result.errors, "");
}

TEST(ProcessRunner, BackgroundGrandchildHoldingThePipeDoesNotHoldTheCaller) {
  // The background sleep inherits the output pipe and holds it open for 60 seconds, so waiting for
  // end of file would stall; the runner has to go by the exit of the shell.
  const auto result = runOrFail(shell("sleep 60 & echo $!"));
  EXPECT_TRUE(result.succeeded());
  const pid_t grandchild = static_cast<pid_t>(std::stoi(result.output));
  // A return of 0 shows the grandchild still existed when run came back, and it clears up the
  // sleeping process.
  EXPECT_EQ(::kill(grandchild, SIGKILL), 0);
}

TEST(SpawningProcessRunner, ProgramRootStandsInForAbsolutePaths) {
  testing::ScratchDirectory root;
  ASSERT_EQ(::mkdir(root.file("bin").c_str(), 0700), 0);
  const std::string stub = root.write("bin/tool", "#!/bin/sh\necho stub \"$@\"\n");
  ASSERT_EQ(::chmod(stub.c_str(), 0700), 0);

  SpawningProcessRunner runner(root.path());
  EXPECT_EQ(runner.resolve("/bin/tool"), stub);
  // Only an absolute path is moved under the root; bare and relative names come back unchanged.
  EXPECT_EQ(runner.resolve("tool"), "tool");
  EXPECT_EQ(runner.resolve("./tool"), "./tool");

  ProcessLaunch launch;
  launch.program = "/bin/tool";
  launch.arguments = {"a"};
  auto result = runner.run(launch);
  ASSERT_TRUE(result) << result.error().description();
  EXPECT_EQ(result->output, "stub a\n");

  // Only the root is searched: a system program is not a fallback.
  launch.program = "/bin/true";
  EXPECT_EQ(systemErrno(runner.run(launch)), ENOENT);
}

TEST(ProcessRunner, RunsFromSeveralThreadsAtOnce) {
  // Each thread feeds and drains its own child; no state is shared.
  constexpr int kThreads = 4;
  // Sized before the threads start, so each one writes its own element and the vector never
  // reallocates under them.
  std::vector<std::string> outputs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop changes it while earlier threads may still be
    // running.
    threads.emplace_back([i, &outputs] {
      ProcessLaunch launch;
      launch.program = "/bin/cat";
      launch.input = std::string(256u << 10, static_cast<char>('a' + i));
      auto result = ProcessRunner::system().run(launch);
      // On failure the element stays empty, and the comparison after the joins reports it.
      if (result && result->succeeded()) outputs[static_cast<std::size_t>(i)] = result->output;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(outputs[static_cast<std::size_t>(i)] ==
                std::string(256u << 10, static_cast<char>('a' + i)));
  }
}

}  // namespace
}  // namespace nimbrel

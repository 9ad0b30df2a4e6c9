// Help and usage errors of every command: help goes to standard output with
// status 0, a wrong usage to standard error with status 2.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport/ScratchDirectory.h"

extern char** environ;

namespace nimbrel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string contents(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

class Help : public ::testing::Test {
 protected:
  CommandRun nimbrel(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {NIMBREL_CLI_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const auto out = directory_.path() / "out";
    const auto err = directory_.path() / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CommandRun run;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return run;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = contents(out);
    run.err = contents(err);
    return run;
  }

  testing::ScratchDirectory directory_;
};

TEST_F(Help, EveryCommandPrintsItsUsageOnStandardOutput) {
  const CommandRun top = nimbrel({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_THAT(top.out, StartsWith("usage: nimbrel <command>"));
  EXPECT_EQ(top.err, "");
  const char* const commands[] = {"run", "new", "defaults", "ping", "examples", "package"};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    EXPECT_THAT(top.out, HasSubstr(std::string("\n  ") + command + " "));
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{command, "--help"},
                                                      {command, "-h"},
                                                      {"help", command},
                                                      {command, "some-target", "--help"}}) {
      const CommandRun run = nimbrel(arguments);
      EXPECT_EQ(run.status, 0) << arguments[0] << " " << arguments[1];
      EXPECT_THAT(run.out, StartsWith(std::string("usage: nimbrel ") + command));
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST_F(Help, AWrongUsageExitsTwoWithTheUsageOnStandardError) {
  const std::vector<std::vector<std::string>> cases = {
      {"no-such-command"},
      {"help", "no-such-command"},
      {"run"},
      {"run", "list", "--idle-ms", "soon"},
      {"run", "list", "--bogus"},
      {"new"},
      {"new", "a", "b"},
      {"ping", "--timeout", "0"},
      {"examples", "extra"},
      {"package"},
      {"defaults"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
    const CommandRun run = nimbrel(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("usage: nimbrel"));
  }
}

}  // namespace
}  // namespace nimbrel

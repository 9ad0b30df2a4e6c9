// Help and usage errors of every command: help goes to standard output with
// status 0, a wrong usage to standard error with status 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The status stays -1 if the shell itself did not exit normally.
struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string contents(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Runs nimbrel through the shell with its output in files; the arguments
// here are plain words, quoted as they are.
class Help : public ::testing::Test {
 protected:
  // Each call overwrites the same two files, so results are copied into the returned run before
  // the next call. Standard input is /dev/null, so a command that tries to read gets the end of
  // input instead of waiting.
  CommandRun nimbrel(const std::vector<std::string>& arguments) {
    std::string command = std::string("'") + NIMBREL_CLI_PATH + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    const auto out = directory_.path() / "out";
    const auto err = directory_.path() / "err";
    command += " </dev/null >" + out.string() + " 2>" + err.string();
    const int status = std::system(command.c_str());
    CommandRun run;
    // This is the status the shell passes on. A nimbrel that cannot be found shows up as 127, and
    // one killed by a signal as 128 plus the signal number, so neither can pass for 0 or 2.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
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
    // The line break, two spaces and trailing space tie the match to a whole entry in the command
    // list; a plain search for `new` or `run` could match inside other text.
    EXPECT_THAT(top.out, HasSubstr(std::string("\n  ") + command + " "));
    // Only the first list names its type, from which the element type of the range is deduced. In
    // the last form the target does not exist, so help has to win over any check of the arguments.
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
  // Besides unknown names and missing or surplus words, the rows hold values of the wrong kind:
  // `soon` is not a number and a timeout of 0 is refused.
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
    // Some rows have a single word, so the second is added only when present.
    SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
    const CommandRun run = nimbrel(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Searches anywhere in the text, so an error message may come before the usage.
    EXPECT_THAT(run.err, HasSubstr("usage: nimbrel"));
  }
}

}  // namespace
}  // namespace nimbrel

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

// The status stays -1 unless the shell ended by exiting, so a run cut short by a signal does not
// look like one of the statuses the tests expect.
struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as empty text.
std::string contents(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Runs nimbrel through the shell with its output in files; the arguments
// here are plain words, quoted as they are.
class Help : public ::testing::Test {
 protected:
  CommandRun nimbrel(const std::vector<std::string>& arguments) {
    std::string command = std::string("'") + NIMBREL_CLI_PATH + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    const auto out = directory_.path() / "out";
    const auto err = directory_.path() / "err";
    // Standard input is empty, so a command that reads it meets the end at once instead of waiting
    // on a terminal.
    command += " </dev/null >" + out.string() + " 2>" + err.string();
    const int status = std::system(command.c_str());
    CommandRun run;
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 comes back as
    // 512, which WEXITSTATUS turns into 2.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    // Both files are copied into the result before returning, because the next call in the same
    // test uses the same two names.
    run.out = contents(out);
    run.err = contents(err);
    return run;
  }

  // GoogleTest builds a new fixture for each test, so tests that run side by side do not share
  // these files.
  testing::ScratchDirectory directory_;
};

TEST_F(Help, EveryCommandPrintsItsUsageOnStandardOutput) {
  const CommandRun top = nimbrel({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_THAT(top.out, StartsWith("usage: nimbrel [-v] [--log-to-journal] <command>"));
  EXPECT_EQ(top.err, "");
  const char* const commands[] = {"run",     "new",  "defaults", "ping", "examples", "package",
                                  "install", "list", "remove",   "rofi", "pick"};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    // The line start, the two spaces and the space after the name pin down a whole entry of the
    // command list; a longer name that begins with "run" would not pass for "run".
    EXPECT_THAT(top.out, HasSubstr(std::string("\n  ") + command + " "));
    // The last form puts an operand before the option. `ping` and `list` take no operands, yet
    // with --help the answer has to be the help and status 0, not a usage error. The first element
    // names its type so that the type of the whole list can be deduced.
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
      {"install"},
      {"install", "a", "b"},
      {"list", "extra"},
      {"remove"},
      {"rofi"},
      {"pick", "list"},
      {"pick", "list", "--with", "rofi -p 'open"},
  };
  for (const auto& arguments : cases) {
    // Names the failing case by its first two words at most, as some cases have just one: "run"
    // for the third, "run list" for the two after it.
    SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
    const CommandRun run = nimbrel(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("usage: nimbrel"));
  }
}

// Each wrong usage names the offending argument and the form expected, on
// the first line of standard error, and exits 2.
TEST_F(Help, AWrongUsageNamesTheArgumentAndTheExpectedForm) {
  struct Case {
    std::vector<std::string> arguments;
    // Without its line end, and compared in full, so a reworded message has to be changed here
    // too.
    std::string firstLine;
  };
  // Some values are refused for different reasons. The 0 given to `ping --timeout` is a number but
  // below the range, so its message names the minimum, while the 'abc' given to `run --timeout` is
  // no number at all. The 5 next to --watch is a good number and fails because the two options
  // exclude each other.
  const Case cases[] = {
      {{"run", "list", "--bogus"}, "nimbrel run: unknown option '--bogus'"},
      {{"run", "list", "--filter"},
       "nimbrel run: --filter needs the text to filter by after it, as in --filter sour"},
      {{"run", "list", "--timeout", "abc"},
       "nimbrel run: --timeout needs a number of seconds, got 'abc'"},
      {{"run", "list", "--idle-ms", "-5"},
       "nimbrel run: --idle-ms needs a whole number of milliseconds, got '-5'"},
      {{"run", "list", "sour", "extra"},
       "nimbrel run: one package and one query at a time: got 'list', 'sour' and then 'extra'"},
      {{"run", "list", "--input", "jump:x"},
       "nimbrel run: --input needs filter:TEXT, choose:ID or action:ID/ACTION, got 'jump:x'"},
      {{"run", "--watch", "dir", "--timeout", "5"},
       "nimbrel run: --timeout does not go with --watch, which runs until interrupted"},
      {{"ping", "--timeout", "0"}, "nimbrel ping: --timeout needs at least 1 second, got '0'"},
      {{"ping", "now"}, "nimbrel ping: ping takes no operands, got 'now'"},
      {{"package", "x", "-o"},
       "nimbrel package: -o needs a file name after it, as in -o list.package.json"},
      {{"package", "x", "y"}, "nimbrel package: one directory at a time: got 'x' and then 'y'"},
      {{"new", "a", "b"}, "nimbrel new: one directory at a time: got 'a' and then 'b'"},
      {{"examples", "extra"}, "nimbrel examples: examples takes no arguments, got 'extra'"},
      {{"info", "--jsonx"}, "nimbrel info: unknown option '--jsonx'"},
      {{"defaults", "write", "d"},
       "nimbrel defaults: write needs <domain> <key> [-type] <value>, as in nimbrel defaults "
       "write my.domain fontSize -int 14"},
      {{"defaults", "write", "d", "k", "-int", "x"},
       "nimbrel defaults: -int needs a whole number, got 'x'"},
      {{"defaults", "read", "d", "k", "more"},
       "nimbrel defaults: read takes <domain> [<key>]; unexpected 'more'"},
      {{"defaults", "watch"},
       "nimbrel defaults: watch needs a domain, as in nimbrel defaults watch my.domain"},
      {{"frobnicate"}, "nimbrel: unknown command 'frobnicate'"},
      {{"--bogus"}, "nimbrel: unknown option '--bogus'"},
  };
  for (const Case& testCase : cases) {
    std::string shown;
    for (const std::string& argument : testCase.arguments) shown += " " + argument;
    SCOPED_TRACE(shown);
    const CommandRun run = nimbrel(testCase.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // With no line end in the output, find gives npos and substr takes the whole text, so the
    // comparison still works.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), testCase.firstLine);
    EXPECT_THAT(run.err, HasSubstr("--help"));
  }
}

TEST_F(Help, AnUnknownLogLevelIsAUsageError) {
  // Built by hand because nimbrel() starts its command with the program and has no place for a
  // variable. Set in front of the command, the variable reaches this one run and leaves the test's
  // own environment alone. `examples` without arguments is a correct usage, so the status 2 comes
  // from the log level.
  const std::string command = std::string("NIMBREL_LOG_LEVEL=loud '") + NIMBREL_CLI_PATH +
                              "' examples >/dev/null 2>" + (directory_.path() / "err").string();
  const int status = std::system(command.c_str());
  // WEXITSTATUS has a meaning only after a normal exit, so the test stops here otherwise.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_THAT(contents(directory_.path() / "err"),
              StartsWith("nimbrel: NIMBREL_LOG_LEVEL must be debug, info, warning or error, got "
                         "'loud'\n"));
}

TEST_F(Help, VersionPrintsTheVersion) {
  const CommandRun run = nimbrel({"--version"});
  EXPECT_EQ(run.status, 0);
  // MatchesRegex has to match the whole output: "nimbrel 1.4.0\n" passes, while a suffix after the
  // last number or a second line fails.
  EXPECT_THAT(run.out, ::testing::MatchesRegex("nimbrel [0-9]+\\.[0-9]+\\.[0-9]+\n"));
  EXPECT_EQ(run.err, "");
}

// Every command's help says what each of its options does and shows an
// example.
TEST_F(Help, EveryCommandsHelpExplainsItsOptionsWithAnExample) {
  for (const char* command : {"run", "new", "defaults", "ping", "examples", "package", "info"}) {
    SCOPED_TRACE(command);
    const CommandRun run = nimbrel({command, "--help"});
    // Accepts "example:" or "examples:" alone on a line, with an indented nimbrel command right
    // below it.
    EXPECT_THAT(run.out, ::testing::ContainsRegex("\nexamples?:\n  nimbrel "));
  }
  const std::string run = nimbrel({"run", "--help"}).out;
  // These go into the regular expression as they stand, so an option added here must hold no
  // special characters or have them escaped. The pattern asks for at least two spaces after the
  // option and a lower-case letter to begin its description.
  for (const char* option : {"--json", "--filter TEXT", "--choose ID", "--idle-ms N",
                             "--timeout SECONDS", "--watch DIRECTORY", "-v, --verbose"}) {
    SCOPED_TRACE(option);
    // The option starts a line of the options list and is followed by what it does.
    EXPECT_THAT(run, ::testing::ContainsRegex(std::string("\n  ") + option + "  +[a-z]"));
  }
}

}  // namespace
}  // namespace nimbrel

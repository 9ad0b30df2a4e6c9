/*
 * Runs `nimbrel defaults` as a separate process and checks its exit status, its output and what it
 * leaves in the store. The fixture points NIMBREL_DEFAULTS_DIR at a scratch directory for the
 * child, and opens the same directory in this process through UserDefaults, so either side can
 * check what the other wrote. Each test gets a fresh directory, but the commands within one test
 * share it, so values that later steps rely on must be written first. The child has exited before
 * its output is read.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Defaults/UserDefaults.h"
#include "TestSupport/ScratchDirectory.h"

// Declared outside the namespace, because inside it the name would mean a different variable from
// the C library's.
extern char** environ;

namespace nimbrel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A command that could not be started also keeps the status -1, with both texts empty.
struct CommandRun {
  int status = -1;  // exit status, -1 when killed by a signal
  std::string out;
  std::string err;
};

class DefaultsCommand : public ::testing::Test {
 protected:
  // Runs `nimbrel defaults <arguments>` with the store in this test's
  // directory and waits for it.
  CommandRun defaults(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {NIMBREL_CLI_PATH, "defaults"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    // The pointers are taken only once argv is complete. Adding strings later could move them and
    // leave the pointers dangling.
    for (auto& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    // The test's own setting goes in first and an inherited one is skipped below, so the child
    // sees the variable once and cannot pick up the developer's real store.
    std::vector<std::string> environment = {"NIMBREL_DEFAULTS_DIR=" + store().string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      // rfind with position 0 can match only at the start, which makes it a prefix test.
      if (std::string_view(*entry).rfind("NIMBREL_DEFAULTS_DIR=", 0) != 0) {
        environment.emplace_back(*entry);
      }
    }
    std::vector<char*> environmentPointers;
    for (auto& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    // Files take the output instead of pipes, so a child that prints a lot cannot block while the
    // parent waits for it. They are reused by each call, and O_TRUNC clears what the last one
    // left.
    const auto outFile = directory_.path() / "out";
    const auto errFile = directory_.path() / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a usable path. It returns an error
    // number instead of setting errno.
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                    environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    CommandRun run;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return run;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = contents(outFile);
    run.err = contents(errFile);
    return run;
  }

  std::filesystem::path store() const { return directory_.path() / "defaults"; }

  // Returns null after recording a failure. The ASSERT macros cannot be used here, since they
  // return without a value.
  std::unique_ptr<UserDefaults> open(const std::string& domain) {
    auto opened = UserDefaults::open(domain, store());
    if (!opened) {
      ADD_FAILURE() << opened.error().description();
      return nullptr;
    }
    return std::move(opened).value();
  }

  // A file that cannot be opened gives an empty string, not an error.
  static std::string contents(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }

  testing::ScratchDirectory directory_;
};

TEST_F(DefaultsCommand, AnIntegerWrittenByOneProcessIsReadByOthersFromTheDatabase) {
  const CommandRun written =
      defaults({"write", "com.example.check", "nimbrelSimpleLoggerLevel", "-int", "2"});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");

  const CommandRun shown = defaults({"read", "com.example.check", "nimbrelSimpleLoggerLevel"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "2\n");

  EXPECT_TRUE(std::filesystem::exists(store() / "com.example.check.sqlite3"));
  // Reading the value back in this process shows it was stored as an integer, which the printed
  // "2" alone would not.
  EXPECT_EQ(open("com.example.check")->object("nimbrelSimpleLoggerLevel"), Value(2));
}

TEST_F(DefaultsCommand, EachTypeFlagStoresItsKind) {
  // The less obvious cases: after "-string" the word "-int" is data and not a flag, and a value
  // without a flag stays a string even when it looks like a number, as "42" does.
  // 9223372036854775807 is the largest 64-bit signed integer.
  const std::vector<std::pair<std::vector<std::string>, Value>> cases = {
      {{"-int", "-5"}, Value(-5)},
      {{"-integer", "9223372036854775807"}, Value(INT64_MAX)},
      {{"-float", "2.5"}, Value(2.5)},
      {{"-float", "3"}, Value(3.0)},
      {{"-bool", "YES"}, Value(true)},
      {{"-boolean", "no"}, Value(false)},
      {{"-bool", "TRUE"}, Value(true)},
      {{"-bool", "0"}, Value(false)},
      {{"-string", "-int"}, Value("-int")},
      {{"-string", ""}, Value("")},
      {{"plain words"}, Value("plain words")},
      {{"42"}, Value("42")},
  };
  for (const auto& [arguments, expected] : cases) {
    SCOPED_TRACE(expected.debugDescription());
    // All cases write the same key, so each also replaces a value that is often of another kind.
    std::vector<std::string> command = {"write", "com.example.kinds", "k"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const CommandRun run = defaults(command);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(open("com.example.kinds")->object("k"), expected);
  }
}

TEST_F(DefaultsCommand, ABadFlagOrValueExitsTwoWithUsageAndWritesNothing) {
  // This creates one of the two domains used below, so each bad command is tried against a store
  // that exists and one that does not.
  ASSERT_EQ(defaults({"write", "com.example.bad", "existing", "-int", "1"}).status, 0);
  // Values must be consumed whole and fit their type: "12abc" and " 1" are refused,
  // 99999999999999999999 is above the 64-bit limit, and 1e400 is above the largest double, about
  // 1.8e308. A lone "-int" is a flag missing its value, not a string to store.
  const std::vector<std::vector<std::string>> cases = {
      {"-int", "1.5"},
      {"-int", ""},
      {"-int", "12abc"},
      {"-int", " 1"},
      {"-int", "99999999999999999999"},
      {"-integer", "YES"},
      {"-float", "abc"},
      {"-float", "1e400"},
      {"-float", "nan"},
      {"-float", "2.5x"},
      {"-bool", "maybe"},
      {"-boolean", ""},
      {"-bool", "2"},
      {"-date", "2024-01-01"},
      {"--int", "1"},
      {"-int"},
      {"-int", "1", "extra"},
      {},
  };
  for (const auto& arguments : cases) {
    std::string shown;
    for (const auto& argument : arguments) shown += "[" + argument + "]";
    SCOPED_TRACE(shown);
    for (const char* domain : {"com.example.bad", "com.example.new"}) {
      std::vector<std::string> command = {"write", domain, "k"};
      command.insert(command.end(), arguments.begin(), arguments.end());
      const CommandRun run = defaults(command);
      EXPECT_EQ(run.status, 2);
      EXPECT_THAT(run.err, HasSubstr("usage: nimbrel defaults"));
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(open("com.example.bad")->object("k"), std::nullopt);
    // The arguments have to be rejected before the store is opened for writing, or an empty
    // database would be left behind.
    EXPECT_FALSE(std::filesystem::exists(store() / "com.example.new.sqlite3"));
  }
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{}, {"frobnicate"}, {"read"}, {"domains", "x"}}) {
    EXPECT_EQ(defaults(command).status, 2);
  }
  // Only "existing" from the first line remains after all the refused commands.
  EXPECT_EQ(open("com.example.bad")->dictionaryRepresentation()->size(), 1u);
}

TEST_F(DefaultsCommand, ReadPrintsTheDomainAsPropertyListTextAndValuesAlone) {
  {
    // The inner block closes this store before the child process opens the same database.
    auto store = open("com.example.read");
    ASSERT_TRUE(store->set("title", "two words").ok());
    ASSERT_TRUE(store->set("enabled", true).ok());
    ASSERT_TRUE(store->set("list", Value::Array{1, "a-b"}).ok());
  }
  CommandRun run = defaults({"read", "com.example.read"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Keys come out sorted, not in the order they were set, and true prints as 1. Strings with a
  // space or a hyphen are quoted here and inside arrays, while a string read alone, as below, is
  // printed bare.
  EXPECT_EQ(run.out,
            "{\n"
            "    enabled = 1;\n"
            "    list =     (\n"
            "        1,\n"
            "        \"a-b\"\n"
            "    );\n"
            "    title = \"two words\";\n"
            "}\n");
  EXPECT_EQ(defaults({"read", "com.example.read", "title"}).out, "two words\n");
  EXPECT_EQ(defaults({"read", "com.example.read", "enabled"}).out, "1\n");
  EXPECT_EQ(defaults({"read", "com.example.read", "list"}).out, "(\n    1,\n    \"a-b\"\n)\n");
}

TEST_F(DefaultsCommand, MissingDomainsAndKeysAreReportedWithExitOne) {
  ASSERT_EQ(defaults({"write", "com.example.here", "k", "v"}).status, 0);
  struct Case {
    std::vector<std::string> command;
    std::string message;
  };
  // Deleting a key from a missing domain gives the same message as deleting the domain, so the
  // domain is checked before the key.
  const Case cases[] = {
      {{"read", "com.example.gone"}, "nimbrel defaults: Domain com.example.gone does not exist\n"},
      {{"read", "com.example.gone", "k"},
       "nimbrel defaults: The domain/default pair of (com.example.gone, k) does not exist\n"},
      {{"read", "com.example.here", "nope"},
       "nimbrel defaults: The domain/default pair of (com.example.here, nope) does not exist\n"},
      {{"delete", "com.example.gone"},
       "nimbrel defaults: Domain (com.example.gone) not found; defaults have not been changed\n"},
      {{"delete", "com.example.gone", "k"},
       "nimbrel defaults: Domain (com.example.gone) not found; defaults have not been changed\n"},
      {{"delete", "com.example.here", "nope"},
       "nimbrel defaults: Key nope does not exist in domain com.example.here; leaving defaults "
       "unchanged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CommandRun run = defaults(c.command);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
  // Reading never creates a store file.
  EXPECT_FALSE(std::filesystem::exists(store() / "com.example.gone.sqlite3"));
}

TEST_F(DefaultsCommand, DeleteAndDomainsWorkOnTheSameStore) {
  // Written out of order, so the sorted list below cannot come from the order of creation.
  for (const char* domain : {"com.example.b", "com.example.a", "com.example.c"}) {
    ASSERT_EQ(defaults({"write", domain, "k", "v"}).status, 0);
  }
  EXPECT_EQ(defaults({"domains"}).out, "com.example.a, com.example.b, com.example.c\n");
  EXPECT_EQ(defaults({"delete", "com.example.b"}).status, 0);
  // A second key goes in before "k" is deleted, so the domain is not left empty and must still be
  // listed at the end.
  ASSERT_EQ(defaults({"write", "com.example.c", "other", "v"}).status, 0);
  EXPECT_EQ(defaults({"delete", "com.example.c", "k"}).status, 0);
  EXPECT_EQ(open("com.example.c")->dictionaryRepresentation().value(),
            (Dictionary{{"other", "v"}}));
  EXPECT_EQ(defaults({"domains"}).out, "com.example.a, com.example.c\n");
}

TEST_F(DefaultsCommand, AStoreFileThatIsNotADatabaseIsAnErrorNamingIt) {
  // No command has run yet, so the store directory does not exist and the stream below could not
  // create the file in it.
  std::filesystem::create_directories(store());
  const auto file = store() / "com.example.broken.sqlite3";
  std::ofstream(file) << "these are not the bytes of a database";
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"read", "com.example.broken"},
                                             {"read", "com.example.broken", "k"},
                                             {"write", "com.example.broken", "k", "v"},
                                             {"delete", "com.example.broken"}}) {
    SCOPED_TRACE(command[0]);
    const CommandRun run = defaults(command);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, StartsWith("nimbrel defaults: "));
    EXPECT_THAT(run.err, HasSubstr(file.string()));
  }
  // The domain is still listed, which also shows that the failed delete left the file in place.
  EXPECT_EQ(defaults({"domains"}).out, "com.example.broken\n");
}

}  // namespace
}  // namespace nimbrel

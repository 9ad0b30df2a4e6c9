// `nimbrel info`: run as a user would, with the base directories and the
// locale set by the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Foundation/Value.h"
#include "JSON/JSONParser.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// As long as status is -1, the command has not been seen to exit normally.
struct InfoRun {
  int status = -1;
  std::string out;
  std::string err;
};

class InfoCommand : public ::testing::Test {
 protected:
  InfoCommand() {
    // The child processes inherit these variables, so the report depends on the scratch directory
    // and not on the user's own files. LC_ALL overrides LANG and the other LC_ variables, whatever
    // the machine has set. Removing the bus address alone would not do, as D-Bus clients can also
    // look for a bus under XDG_RUNTIME_DIR or through DISPLAY.
    environment_.set("XDG_DATA_HOME", (home_.path() / "data").string())
        .set("XDG_CACHE_HOME", (home_.path() / "cache").string())
        .set("XDG_STATE_HOME", (home_.path() / "state").string())
        .set("LC_ALL", "de_AT.UTF-8")
        // No session bus, and the desktop search files of this test only.
        .unset("DBUS_SESSION_BUS_ADDRESS")
        .unset("DISPLAY")
        .set("XDG_RUNTIME_DIR", (home_.path() / "runtime").string())
        .set("XDG_DATA_DIRS", (home_.path() / "system").string());
  }

  // Runs nimbrel with `arguments` (plain words) and its output in files.
  InfoRun nimbrel(const std::vector<std::string>& arguments) {
    std::string command = std::string("'") + NIMBREL_CLI_PATH + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    command += " </dev/null >" + home_.file("out") + " 2>" + home_.file("err");
    const int status = std::system(command.c_str());
    InfoRun run;
    // The wait status is decoded only after a normal exit; otherwise run.status keeps its -1.
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = home_.read("out");
    run.err = home_.read("err");
    return run;
  }

  // A missing key, a null and a value of another type all give the same marker, so a comparison
  // fails with readable text instead of following a null pointer. Tests that must tell a null from
  // a missing key call find() themselves.
  std::string text(const Dictionary& info, std::string_view key) {
    const Value* value = info.find(key);
    if (value == nullptr || value->stringValue() == nullptr) return "<not a string>";
    return *value->stringValue();
  }

  // Members are destroyed in reverse order, so environment_ goes first, while the directory its
  // variables name still has its owner.
  testing::ScratchDirectory home_;
  testing::ScopedEnvironment environment_;
};

TEST_F(InfoCommand, JSONCarriesWhatABugReportNeeds) {
  const InfoRun run = nimbrel({"info", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto parsed = parseJSON(run.out);
  ASSERT_TRUE(parsed) << run.out;
  // A pointer obtained from parsed, which therefore stays in scope to the end of the test.
  const Dictionary* info = parsed->dictionaryValue();
  ASSERT_NE(info, nullptr) << run.out;

  EXPECT_EQ(text(*info, "flavor"), "release");
  // The tests run on a debug build (CMake's Debug configuration).
  EXPECT_EQ(text(*info, "buildType"), "Debug");
  // The trailing ".*" admits a suffix, so both "1.4.0" and "1.4.0-dev" pass.
  EXPECT_THAT(text(*info, "version"), MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+.*"));
  // Taken from the report because the test does not fix its value; the data and cache directories
  // below must both end in it.
  const std::string identifier = text(*info, "bundleIdentifier");
  EXPECT_FALSE(identifier.empty());
  EXPECT_EQ(text(*info, "applicationSupportDirectory"),
            (home_.path() / "data" / identifier).string());
  EXPECT_EQ(text(*info, "cacheDirectory"), (home_.path() / "cache" / identifier).string());
  // The whole text has to match, so the kernel's release suffix must be cut off: "Linux 6.1.0"
  // passes, "Linux 6.1.0-13-amd64" does not.
  EXPECT_THAT(text(*info, "operatingSystem"), MatchesRegex("Linux [0-9]+\\.[0-9]+\\.[0-9]+"));
  // Both come from de_AT.UTF-8 without its character set: the locale is written with a hyphen, the
  // identifier keeps the underscore.
  EXPECT_EQ(text(*info, "locale"), "de-AT");
  EXPECT_EQ(text(*info, "localeIdentifier"), "de_AT");
  EXPECT_EQ(text(*info, "logs"), (home_.path() / "state" / "nimbrel" / "nimbrel.log").string());
  EXPECT_EQ(text(*info, "serviceLogFile"),
            (home_.path() / "state" / "nimbrel" / "extension-host.log").string());
  // The model depends on the machine: text where it says, else null.
  const Value* model = info->find("deviceModel");
  // find() gives a null pointer for an absent key, so the key has to be there even when its value
  // is null.
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->isNull() || model->stringValue() != nullptr);
}

TEST_F(InfoCommand, ADirectoryThatCannotBeMadeIsNullAndLogged) {
  // A regular file in the place of a parent directory makes the creation fail for any user, root
  // included, which permissions would not.
  home_.write("data", "a file where the data directory belongs");
  // By default the record goes to the log file, off the report's streams.
  const InfoRun quiet = nimbrel({"info", "--json"});
  // A directory that cannot be made costs the report one value, not its success.
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_THAT(home_.read("state/nimbrel/nimbrel.log"),
              HasSubstr("Cannot create app specific application support directory"));

  // -v shows it on standard error, still off the JSON.
  const InfoRun run = nimbrel({"-v", "info", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto parsed = parseJSON(run.out);
  ASSERT_TRUE(parsed) << run.out;
  const Value* support = parsed->dictionaryValue()->find("applicationSupportDirectory");
  ASSERT_NE(support, nullptr);
  EXPECT_TRUE(support->isNull());
  // The cache directory still has its path: the failure of one directory does not spread to the
  // other.
  EXPECT_EQ(
      text(*parsed->dictionaryValue(), "cacheDirectory"),
      (home_.path() / "cache" / text(*parsed->dictionaryValue(), "bundleIdentifier")).string());
  EXPECT_THAT(run.err, HasSubstr("Cannot create app specific application support directory"));
}

TEST_F(InfoCommand, TextShowsOneLabelledLinePerFactAndTheJournalWhenAsked) {
  const InfoRun run = nimbrel({"--log-to-journal", "info"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("Flavor:"));
  // The text form joins two facts that are separate in the JSON, flavor and buildType, on one
  // line.
  EXPECT_THAT(run.out, ContainsRegex("^Flavor: +release \\(Debug build\\)\n"));
  EXPECT_THAT(run.out, ContainsRegex("\nLocale: +de-AT\n"));
  EXPECT_THAT(run.out, ContainsRegex("\nCache: +" + (home_.path() / "cache").string() + "/"));
  EXPECT_THAT(run.out,
              ContainsRegex("\nLogs of this command: +[^\n]*/nimbrel.log and the journal"));
  // The JSON may hold null for the model, but the text line has to be present with something after
  // its label.
  EXPECT_THAT(run.out, ContainsRegex("\nDevice model: +[^\n]+\n"));
}

TEST_F(InfoCommand, SaysWhichDesktopSearchFilesAreInstalledAndWhetherTheBridgeIsReached) {
  for (const char* directory : {"system/gnome-shell/search-providers", "data/krunner/dbusplugins",
                                "data/gnome-shell/search-providers"}) {
    std::filesystem::create_directories(home_.path() / directory);
  }
  home_.write("system/gnome-shell/search-providers/dev.nimbrel.Nimbrel.search-provider.ini",
              "[Shell Search Provider]\n");
  // KRunner reads the user's data directory too; GNOME Shell does not.
  home_.write("data/krunner/dbusplugins/nimbrel-extensions.desktop", "[Desktop Entry]\n");
  home_.write("data/gnome-shell/search-providers/dev.nimbrel.Nimbrel.search-provider.ini", "");
  const InfoRun run = nimbrel({"info", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto parsed = parseJSON(run.out);
  ASSERT_TRUE(parsed) << run.out;
  const Dictionary& info = *parsed->dictionaryValue();
  // A file of the same name also lies in the user's data directory, so a lookup that went there
  // first would return the wrong path and fail here.
  EXPECT_EQ(text(info, "searchProviderFile"),
            (home_.path() / "system/gnome-shell/search-providers/"
                            "dev.nimbrel.Nimbrel.search-provider.ini")
                .string());
  EXPECT_EQ(text(info, "searchRunnerFile"),
            (home_.path() / "data/krunner/dbusplugins/nimbrel-extensions.desktop").string());
  // These two were not written above. Their keys must still be present, and the first check stops
  // the test before the second could use a null pointer.
  for (const char* missing : {"searchDesktopFile", "searchBusServiceFile"}) {
    SCOPED_TRACE(missing);
    ASSERT_NE(info.find(missing), nullptr);
    EXPECT_TRUE(info.find(missing)->isNull());
  }
  EXPECT_THAT(text(info, "searchBridge"), StartsWith("not reachable: No session bus"));

  const InfoRun lines = nimbrel({"info"});
  EXPECT_THAT(lines.out, ContainsRegex("\nSearch desktop file: +not installed\n"));
  EXPECT_THAT(lines.out, ContainsRegex("\nSearch bridge: +not reachable: No session bus"));
}

TEST_F(InfoCommand, HelpAndWrongUsage) {
  const InfoRun help = nimbrel({"info", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, StartsWith("usage: nimbrel info [--json]\n"));
  EXPECT_THAT(nimbrel({"--help"}).out, HasSubstr("\n  info "));
  // The second case repeats an option that is valid once, which is refused as well.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"info", "--jsonx"}, {"info", "--json", "--json"}}) {
    SCOPED_TRACE(arguments.back());
    const InfoRun run = nimbrel(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith("nimbrel info: "));
    // The leading line end means that the usage follows the message on a later line.
    EXPECT_THAT(run.err, HasSubstr("\nusage: nimbrel info"));
  }
}

}  // namespace
}  // namespace nimbrel

/*
 * Checks how directories are chosen from environment variables, the password database and the text
 * of the user directory settings. The tests rebuild the environment they need: they clear the
 * variables that would interfere, set HOME or leave it out, and then compare the resolved paths.
 * Precedence is tested by adding variables step by step, so later expectations in a test depend on
 * the settings made before them. The settings parser is first tested on plain strings with the
 * home passed in, then through a real file in a scratch config directory. The last test covers
 * expansion of a leading tilde or variable in a path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "FileSystem/BaseDirectories.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using testing::ScopedEnvironment;

// Variables cleared before a lookup, so that settings of the account running the tests cannot
// change the result. HOME is left out because the tests set or unset it themselves.
const char* const kVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME",  "XDG_RUNTIME_DIR", "NIMBREL_RUNTIME_DIR"};

TEST(BaseDirectory, VariablesWinAndHomeIsTheFallback) {
  struct Case {
    BaseDirectory kind;
    const char* variable;
    // Expected result when the variable is unset, empty or relative, given a HOME of /home/ada.
    const char* fallback;
  };
  const Case cases[] = {
      {BaseDirectory::config, "XDG_CONFIG_HOME", "/home/ada/.config"},
      {BaseDirectory::data, "XDG_DATA_HOME", "/home/ada/.local/share"},
      {BaseDirectory::cache, "XDG_CACHE_HOME", "/home/ada/.cache"},
      {BaseDirectory::state, "XDG_STATE_HOME", "/home/ada/.local/state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    // Created inside the loop, so a row starts from HOME alone and does not see the variable that
    // the previous row set.
    ScopedEnvironment environment("HOME", "/home/ada");
    for (const char* name : kVariables) environment.unset(name);
    // A failed lookup turns into an empty value here. No expected path is empty, so a failure
    // shows up as a mismatch.
    EXPECT_EQ(baseDirectory(c.kind).valueOr({}), c.fallback);
    EXPECT_EQ(applicationDirectory(c.kind).valueOr({}), std::string(c.fallback) + "/nimbrel");

    // The trailing slash must be dropped: "/custom/place/" is reported as "/custom/place", and the
    // application directory then has a single slash before "nimbrel".
    environment.set(c.variable, "/custom/place/");
    EXPECT_EQ(baseDirectory(c.kind).valueOr({}), "/custom/place");
    EXPECT_EQ(applicationDirectory(c.kind).valueOr({}), "/custom/place/nimbrel");

    // Relative and empty values are ignored.
    for (const char* ignored : {"relative/dir", ""}) {
      environment.set(c.variable, ignored);
      EXPECT_EQ(baseDirectory(c.kind).valueOr({}), c.fallback);
    }
  }
}

TEST(BaseDirectory, RuntimeDirectoryOrderOfPreference) {
  ScopedEnvironment environment;
  for (const char* name : kVariables) environment.unset(name);
  // The runtime directory has no default under the home, so the base lookup fails. The application
  // lookup still succeeds with a path per effective user: user 1000 gets /tmp/nimbrel-1000.
  EXPECT_FALSE(baseDirectory(BaseDirectory::runtime));
  EXPECT_EQ(applicationDirectory(BaseDirectory::runtime).valueOr({}),
            "/tmp/nimbrel-" + std::to_string(::geteuid()));

  environment.set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(baseDirectory(BaseDirectory::runtime).valueOr({}), "/run/user/1000");
  // Unlike the other kinds, a runtime directory taken from the variable is used as it is, with no
  // "/nimbrel" appended.
  EXPECT_EQ(applicationDirectory(BaseDirectory::runtime).valueOr({}), "/run/user/1000");

  // XDG_RUNTIME_DIR is still set from the step above, so this shows that NIMBREL_RUNTIME_DIR takes
  // precedence over it.
  environment.set("NIMBREL_RUNTIME_DIR", "/tmp/test-runtime");
  EXPECT_EQ(applicationDirectory(BaseDirectory::runtime).valueOr({}), "/tmp/test-runtime");
}

TEST(BaseDirectory, PasswordDatabaseStandsInForAMissingHome) {
  ScopedEnvironment environment;
  for (const char* name : kVariables) environment.unset(name);
  environment.unset("HOME");
  // With neither XDG_CONFIG_HOME nor HOME set, the home can come only from the account. Its path
  // differs between machines, so the checks cover just its form: absolute and ending in ".config".
  auto config = baseDirectory(BaseDirectory::config);
  // Every account has a home in the database, but a container's may not.
  if (config) {
    EXPECT_TRUE(config->is_absolute());
    EXPECT_EQ(config->filename(), ".config");
  }
}

TEST(UserDirectoryFromSettings, ReadsTheFormsTheSettingsFileAllows) {
  struct Case {
    const char* name;
    const char* settings;
    // No value means that the settings give no usable directory, and the caller has to choose its
    // own default.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"home relative", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ada/Downloads"},
      {"translated name with spaces and non-ASCII",
       "# written by the tool\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements récents\"\n",
       "/home/ada/Téléchargements récents"},
      {"absolute, trailing slash dropped", "XDG_DOWNLOAD_DIR=\"/data/incoming/\"",
       "/data/incoming"},
      {"escaped quote and backslash", "XDG_DOWNLOAD_DIR=\"$HOME/a \\\"b\\\\c\"",
       "/home/ada/a \"b\\c"},
      {"the home itself (directory disabled)", "XDG_DOWNLOAD_DIR=\"$HOME/\"", "/home/ada"},
      {"the last line wins, CRLF tolerated",
       "XDG_DOWNLOAD_DIR=\"$HOME/Old\"\r\nXDG_DOWNLOAD_DIR=\"$HOME/New\"\r\n", "/home/ada/New"},
      {"other key only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
      {"key with a longer name", "XDG_DOWNLOAD_DIRS=\"$HOME/x\"\n", std::nullopt},
      {"relative value", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
      {"other variable", "XDG_DOWNLOAD_DIR=\"$HOMEDIR/x\"\n", std::nullopt},
      {"unquoted", "XDG_DOWNLOAD_DIR=$HOME/Downloads\n", std::nullopt},
      {"commented out", "# XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = userDirectoryFromSettings(c.settings, "XDG_DOWNLOAD_DIR", "/home/ada");
    // Stops the test on a mismatch, because the comparison below dereferences the expected value
    // whenever a directory was found.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      EXPECT_EQ(found->string(), *c.expected);
    }
  }
}

TEST(DownloadsDirectory, SettingsFileUnderTheConfigHomeElseHomeDownloads) {
  testing::ScratchDirectory config;
  ScopedEnvironment environment("HOME", "/home/ada");
  environment.set("XDG_CONFIG_HOME", config.path().string());
  // The scratch directory holds no user-dirs.dirs yet, so this is the result for a missing
  // settings file.
  EXPECT_EQ(downloadsDirectory().valueOr({}), "/home/ada/Downloads");

  config.write("user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
  EXPECT_EQ(downloadsDirectory().valueOr({}), "/home/ada/Incoming");

  // A relative value counts as no setting at all, so the answer returns to Downloads under the
  // home and not to the earlier Incoming.
  config.write("user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"nonsense\"\n");
  EXPECT_EQ(downloadsDirectory().valueOr({}), "/home/ada/Downloads");
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

TEST(ExpandingBaseDirectoryVariables, ExpandsALeadingHomeOrBaseDirectory) {
  ScopedEnvironment environment;
  // XDG_DATA_HOME is unset on purpose: "$XDG_DATA_HOME/x" must then expand through the default, to
  // /home/ada/.local/share/x.
  environment.set("HOME", "/home/ada").set("XDG_CONFIG_HOME", "/cfg").unset("XDG_DATA_HOME");
  struct Case {
    const char* text;
    const char* expanded;  // null: refused
  };
  // Expansion applies at the start of the text, so "relative/$HOME" stays unchanged. A name is
  // read to its end: "$HOMEWORK/x" is refused, not taken as $HOME followed by "WORK". Other users'
  // homes, variables outside the known set and an unclosed brace are refused too.
  const Case cases[] = {
      {"~", "/home/ada"},
      {"~/notes.txt", "/home/ada/notes.txt"},
      {"$HOME/a", "/home/ada/a"},
      {"${HOME}/a", "/home/ada/a"},
      {"$XDG_CONFIG_HOME/app/bookmarks.json", "/cfg/app/bookmarks.json"},
      {"${XDG_CONFIG_HOME}", "/cfg"},
      {"$XDG_DATA_HOME/x", "/home/ada/.local/share/x"},
      {"/etc/hosts", "/etc/hosts"},
      {"relative/$HOME", "relative/$HOME"},
      {"~ada/x", nullptr},
      {"$HOMEWORK/x", nullptr},
      {"$PATH", nullptr},
      {"${XDG_CONFIG_HOME", nullptr},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.text);
    auto expanded = expandingBaseDirectoryVariables(row.text);
    if (row.expanded == nullptr) {
      EXPECT_FALSE(expanded);
    } else {
      ASSERT_TRUE(expanded) << expanded.error().localizedDescription();
      EXPECT_EQ(expanded->string(), row.expanded);
    }
  }
}

}  // namespace
}  // namespace nimbrel

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "FileSystem/BaseDirectories.h"
#include "TestSupport/ScopedEnvironment.h"

namespace nimbrel {
namespace {

using testing::ScopedEnvironment;

const char* const kVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME",  "XDG_RUNTIME_DIR", "NIMBREL_RUNTIME_DIR"};

TEST(BaseDirectory, VariablesWinAndHomeIsTheFallback) {
  struct Case {
    BaseDirectory kind;
    const char* variable;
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
    ScopedEnvironment environment("HOME", "/home/ada");
    for (const char* name : kVariables) environment.unset(name);
    EXPECT_EQ(baseDirectory(c.kind).valueOr({}), c.fallback);
    EXPECT_EQ(applicationDirectory(c.kind).valueOr({}), std::string(c.fallback) + "/nimbrel");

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
  EXPECT_FALSE(baseDirectory(BaseDirectory::runtime));
  EXPECT_EQ(applicationDirectory(BaseDirectory::runtime).valueOr({}),
            "/tmp/nimbrel-" + std::to_string(::geteuid()));

  environment.set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(baseDirectory(BaseDirectory::runtime).valueOr({}), "/run/user/1000");
  EXPECT_EQ(applicationDirectory(BaseDirectory::runtime).valueOr({}), "/run/user/1000");

  environment.set("NIMBREL_RUNTIME_DIR", "/tmp/test-runtime");
  EXPECT_EQ(applicationDirectory(BaseDirectory::runtime).valueOr({}), "/tmp/test-runtime");
}

TEST(BaseDirectory, PasswordDatabaseStandsInForAMissingHome) {
  ScopedEnvironment environment;
  for (const char* name : kVariables) environment.unset(name);
  environment.unset("HOME");
  auto config = baseDirectory(BaseDirectory::config);
  // Every account has a home in the database, but a container's may not.
  if (config) {
    EXPECT_TRUE(config->is_absolute());
    EXPECT_EQ(config->filename(), ".config");
  }
}

}  // namespace
}  // namespace nimbrel

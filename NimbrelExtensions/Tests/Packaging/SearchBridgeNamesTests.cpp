#include <gtest/gtest.h>

#include <string>

#include "Packaging/SearchBridgeNames.h"

namespace nimbrel {
namespace {

TEST(SearchBridgeNames, RunnerPathsEscapeWhatObjectPathsCannotHoldAndReadBack) {
  struct Case {
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"fruit", "/dev/nimbrel/Nimbrel/SearchBridge/Runner/fruit"},
      {"my-notes", "/dev/nimbrel/Nimbrel/SearchBridge/Runner/my_2dnotes"},
      {"a_b.c", "/dev/nimbrel/Nimbrel/SearchBridge/Runner/a_5fb_2ec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runnerObjectPath(c.name), c.path);
    EXPECT_EQ(extensionNameFromRunnerPath(c.path), c.name);
  }
  for (const char* path : {"/dev/nimbrel/Nimbrel/SearchBridge", "/other/Runner/fruit",
                           "/dev/nimbrel/Nimbrel/SearchBridge/Runner/a_2",
                           "/dev/nimbrel/Nimbrel/SearchBridge/Runner/a_zz",
                           "/dev/nimbrel/Nimbrel/SearchBridge/Runner/a/b"}) {
    EXPECT_EQ(extensionNameFromRunnerPath(path), "") << path;
  }
  EXPECT_EQ(runnerFileName("fruit"), "nimbrel-fruit.desktop");
}

}  // namespace
}  // namespace nimbrel

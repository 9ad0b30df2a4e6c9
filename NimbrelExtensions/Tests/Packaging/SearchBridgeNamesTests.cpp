/*
 * Pins two formats that have to agree: the object path a runner gets for an extension name, and
 * the desktop entry text that points to that path. The first test runs names through the path and
 * back, the second compares a whole entry character by character.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "Packaging/RunnerFiles.h"
#include "Packaging/SearchBridgeNames.h"

namespace nimbrel {
namespace {

TEST(SearchBridgeNames, RunnerPathsEscapeWhatObjectPathsCannotHoldAndReadBack) {
  struct Case {
    const char* name;
    const char* path;
  };
  // Every character outside letters and digits here becomes an underscore and two lowercase hex
  // digits of its code: "-" is 0x2d, so "my-notes" gives my_2dnotes. The underscore is escaped
  // too, as _5f, or reading back would be ambiguous.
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
  // Each path fails differently: no runner part, a foreign prefix, a cut-off escape, non-hex
  // digits, and a further slash.
  for (const char* path : {"/dev/nimbrel/Nimbrel/SearchBridge", "/other/Runner/fruit",
                           "/dev/nimbrel/Nimbrel/SearchBridge/Runner/a_2",
                           "/dev/nimbrel/Nimbrel/SearchBridge/Runner/a_zz",
                           "/dev/nimbrel/Nimbrel/SearchBridge/Runner/a/b"}) {
    EXPECT_EQ(extensionNameFromRunnerPath(path), "") << path;
  }
  EXPECT_EQ(runnerFileName("fruit"), "nimbrel-fruit.desktop");
}

TEST(RunnerFiles, AnEntryNamesTheBridgeObjectOfItsExtension) {
  InstalledExtension extension;
  extension.name = "my-notes";
  extension.directory = "/data/nimbrel/extensions/my-notes";
  extension.listing.title = " Notes \\ more";
  extension.listing.icon = "icons/n.svg";
  extension.listing.search = true;
  EXPECT_EQ(runnerFileText(extension),
            "[Desktop Entry]\n"
            "Type=Service\n"
            "Name=\\sNotes \\\\ more\n"
            "Icon=/data/nimbrel/extensions/my-notes/icons/n.svg\n"
            "X-KDE-ServiceTypes=Plasma/Runner\n"
            "X-KDE-PluginInfo-Name=nimbrel-my-notes\n"
            "X-KDE-PluginInfo-EnabledByDefault=true\n"
            "X-Plasma-API=DBus\n"
            "X-Plasma-API-Minimum-Version=2\n"
            "X-Plasma-DBusRunner-Service=dev.nimbrel.Nimbrel.SearchBridge\n"
            "X-Plasma-DBusRunner-Path=/dev/nimbrel/Nimbrel/SearchBridge/Runner/my_2dnotes\n");
  // An empty listing falls back to the extension name, and the substring spans both lines to prove
  // that no Icon line stands between.
  extension.listing = {};
  extension.name = "x";
  EXPECT_THAT(runnerFileText(extension), ::testing::HasSubstr("\nName=x\nX-KDE-ServiceTypes"));
}

}  // namespace
}  // namespace nimbrel

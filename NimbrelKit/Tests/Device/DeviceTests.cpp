/*
 * Checks how the machine's model name is found, which models lack an Escape key, and how locales
 * and system versions are written as text. Model lookup takes a root directory, so the tests build
 * small imitation firmware trees in a scratch directory and never depend on the machine they run
 * on. The name found there has the form that the Escape key check takes, an optional string.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Calendar/Locale.h"
#include "Device/Device.h"
#include "Device/Locale+Additions.h"
#include "Device/OperatingSystemVersion+Additions.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

// These paths have no leading slash on purpose: joining an absolute path to the scratch root with
// operator/ would discard the root and point at the real system.
constexpr const char* kDMIProductName = "sys/devices/virtual/dmi/id/product_name";
constexpr const char* kProcDeviceTreeModel = "proc/device-tree/model";
constexpr const char* kFirmwareDeviceTreeModel = "sys/firmware/devicetree/base/model";

TEST(DeviceModel, ComesFromTheFirstFirmwareTableThatNamesIt) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string name;
    Files files;
    std::optional<std::string> model;
  };
  // Strings holding a NUL are given with their length, as a plain literal would end there:
  // "Board\0" with 6 keeps the five letters and the NUL. The name ends at the first NUL and is
  // then trimmed, so " Pine64 \0junk" gives "Pine64". A blank or undecodable table counts as no
  // answer, and the next one is tried.
  const std::vector<Case> cases = {
      {"DMI", {{kDMIProductName, "MacBookPro15,2\n"}}, "MacBookPro15,2"},
      {"device tree",
       {{kProcDeviceTreeModel, std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31)}},
       "Raspberry Pi 4 Model B Rev 1.4"},
      {"firmware device tree",
       {{kFirmwareDeviceTreeModel, std::string(" Pine64 \0junk", 13)}},
       "Pine64"},
      {"DMI before device tree",
       {{kDMIProductName, "ThinkPad X1\n"}, {kProcDeviceTreeModel, std::string("Board\0", 6)}},
       "ThinkPad X1"},
      {"blank DMI falls through",
       {{kDMIProductName, " \n"}, {kProcDeviceTreeModel, std::string("Board\0", 6)}},
       "Board"},
      {"not UTF-8 falls through",
       {{kDMIProductName, "\xff\xfe\n"}, {kFirmwareDeviceTreeModel, "Board"}},
       "Board"},
      {"neither", {}, std::nullopt},
      {"only a NUL", {{kProcDeviceTreeModel, std::string("\0", 1)}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh root for each case keeps one case's files from answering for the next.
    testing::ScratchDirectory root;
    for (const auto& [file, contents] : c.files) {
      // The parent directories have to exist before the file can be written.
      std::filesystem::create_directories((root.path() / file).parent_path());
      root.write(file, contents);
    }
    EXPECT_EQ(Device::modelUnder(root.path()), c.model);
  }
}

// A failed read must not end the search: the device tree still supplies the name.
TEST(DeviceModel, AnUnreadableEntryCountsAsAbsent) {
  testing::ScratchDirectory root;
  // A directory where the DMI file belongs cannot be read as text.
  std::filesystem::create_directories(root.path() / kDMIProductName);
  std::filesystem::create_directories((root.path() / kProcDeviceTreeModel).parent_path());
  root.write(kProcDeviceTreeModel, "Board");
  EXPECT_EQ(Device::modelUnder(root.path()), "Board");
}

TEST(DeviceEscapeKey, OnlyTheTouchStripModelsLackIt) {
  // Pins the size of the list, so adding or removing a model has to be done here too.
  EXPECT_EQ(Device::modelsWithoutPhysicalEscapeKey().size(), 8u);
  for (const auto model : Device::modelsWithoutPhysicalEscapeKey()) {
    SCOPED_TRACE(model);
    EXPECT_FALSE(Device::hasPhysicalEscapeKey(std::string(model)));
  }
  // Matching is exact: a trailing space or lower-case letters turn a listed name into an unknown
  // one. Unknown, empty and missing models all count as having the key.
  for (const std::optional<std::string>& model :
       std::vector<std::optional<std::string>>{"MacBookPro16,1", "MacBookPro15,2 ",
                                               "macbookpro15,2", "ThinkPad X1", "", std::nullopt}) {
    SCOPED_TRACE(model.value_or("<none>"));
    EXPECT_TRUE(Device::hasPhysicalEscapeKey(model));
  }
}

// The language and the region are filled in separately when absent, so "_419" keeps its region and
// gets only the language placeholder. Version parts are joined as they are, with no padding.
TEST(DeviceTexts, LocaleAndVersionTexts) {
  EXPECT_EQ(string(Locale("en_US")), "en-US");
  EXPECT_EQ(string(Locale("de")), "de-Unknown Region");
  EXPECT_EQ(string(Locale("_419")), "Unknown Language-419");
  EXPECT_EQ(string(Locale("")), "Unknown Language-Unknown Region");
  EXPECT_EQ(string(ProcessInfo::OperatingSystemVersion{6, 1, 0}), "6.1.0");
  EXPECT_EQ(string(ProcessInfo::OperatingSystemVersion{14, 10, 123}), "14.10.123");
}

}  // namespace
}  // namespace nimbrel

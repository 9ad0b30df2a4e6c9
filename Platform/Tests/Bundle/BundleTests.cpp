/*
 * Checks how Bundle reads a bundle directory and finds resources in it, and what ProcessInfo
 * reports about the running process. The BundleLookup tests work on a small bundle written to a
 * scratch directory before each test, and some of them overwrite its Info.json to provoke errors
 * or absent values. The other tests look at the real environment: the test executable's own
 * folder, the bundles in the build directory, and the machine as uname and gethostname describe
 * it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "Bundle/Bundle.h"
#include "Bundle/ProcessInfo.h"
#include "Foundation/SystemError.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using ::testing::HasSubstr;

// Gives each test its own Sample.bundle, so a test may overwrite files without affecting the next
// one. root_ is a path inside directory_ and is set only in SetUp.
class BundleLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = directory_.path() / "Sample.bundle";
    std::filesystem::create_directories(root_ / "api");
    std::filesystem::create_directories(root_ / "examples" / "hello");
    write(root_ / "Info.json",
          R"({"CFBundleIdentifier": "com.example.Sample", "CFBundleName": "Sample",
              "CFBundleExecutable": "sample", "CFBundleVersion": 3})");
    write(root_ / "sample", "#!/bin/sh\n");
    write(root_ / "api" / "index.js", "// api");
    write(root_ / "examples" / "hello" / "package.json", "{}");
    write(root_ / "README", "plain");
    // Sits beside the bundle, one level above root_, so a lookup that escaped through ".." would
    // find a real file instead of failing merely because nothing is there.
    write(directory_.path() / "secret.txt", "outside the bundle");
  }

  static void write(const std::filesystem::path& file, const std::string& text) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test reads it.
    std::ofstream(file, std::ios::binary) << text;
  }

  // Opens the fixture's bundle from disk on each call, so it sees an Info.json rewritten earlier
  // in the test. ADD_FAILURE is used because the fatal ASSERT macros work only in functions that
  // return void.
  Bundle open() {
    auto bundle = Bundle::atPath(root_);
    if (!bundle) ADD_FAILURE() << bundle.error().description();
    return std::move(bundle).value();
  }

  testing::ScratchDirectory directory_;
  std::filesystem::path root_;
};

TEST_F(BundleLookup, ReadsTheInformationDictionary) {
  const Bundle bundle = open();
  EXPECT_EQ(bundle.bundlePath(), root_);
  EXPECT_EQ(bundle.resourcePath(), root_);
  EXPECT_EQ(bundle.bundleIdentifier(), "com.example.Sample");
  EXPECT_EQ(*bundle.objectForInfoDictionaryKey("CFBundleName"), Value("Sample"));
  // The JSON number stays a number: it equals Value(3), not a text value.
  EXPECT_EQ(*bundle.objectForInfoDictionaryKey("CFBundleVersion"), Value(3));
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("Missing"), nullptr);
  // Exactly the four keys written in SetUp; the lookup of "Missing" just above has not added one.
  EXPECT_EQ(bundle.infoDictionary().size(), 4u);
  EXPECT_EQ(bundle.executablePath(), root_ / "sample");
}

TEST_F(BundleLookup, FindsResourcesByNameTypeAndSubdirectory) {
  const Bundle bundle = open();
  struct Case {
    const char* name;
    const char* type;
    const char* subdirectory;
    std::optional<std::filesystem::path> expected;
  };
  // The type may come with or without its dot, or stay empty when the name already carries it. A
  // directory counts as a resource too, as "hello" shows. The search does not descend: index.js is
  // found in "api" but not from the bundle's root. The absolute subdirectory matters because
  // joining an absolute path with std::filesystem replaces the left side, which would leave the
  // bundle altogether.
  const Case cases[] = {
      {"index", "js", "api", root_ / "api" / "index.js"},
      {"index", ".js", "api", root_ / "api" / "index.js"},
      {"index.js", "", "api", root_ / "api" / "index.js"},
      {"package", "json", "examples/hello", root_ / "examples" / "hello" / "package.json"},
      {"hello", "", "examples", root_ / "examples" / "hello"},
      {"README", "", "", root_ / "README"},
      {"index", "js", "", std::nullopt},
      {"missing", "json", "examples/missing", std::nullopt},
      {"", "js", "api", std::nullopt},
      // Names that would reach outside the bundle find nothing.
      {"secret", "txt", "..", std::nullopt},
      {"../secret", "txt", "", std::nullopt},
      {"secret", "txt", "api/../..", std::nullopt},
      {"secret", "txt", directory_.path().c_str(), std::nullopt},
      {"..", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subdirectory) + " | " + c.name + " | " + c.type);
    EXPECT_EQ(bundle.pathForResource(c.name, c.type, c.subdirectory), c.expected);
    // Both lookups must give the same answer for each row, including the absent ones.
    EXPECT_EQ(bundle.urlForResource(c.name, c.type, c.subdirectory), c.expected);
  }
}

TEST_F(BundleLookup, AMissingOrInvalidInfoFileIsAnErrorNamingIt) {
  // A bundle directory that does not exist shows up as a failure to read its Info.json, so the
  // error keeps the system's errno and names that file.
  auto missing = Bundle::atPath(directory_.path() / "Nothing.bundle");
  ASSERT_FALSE(missing.ok());
  ASSERT_TRUE(missing.error().is<SystemError>());
  EXPECT_EQ(missing.error().as<SystemError>()->errnoValue(), ENOENT);
  EXPECT_THAT(missing.error().localizedDescription(), HasSubstr("Nothing.bundle/Info.json"));

  // The first text breaks off after the colon and cannot be parsed; the second is valid JSON but
  // an array where a dictionary is needed. Both are reported in the "Bundle" domain, unlike the
  // missing file, which is a SystemError.
  const std::pair<const char*, const char*> invalid[] = {
      {"not JSON", "{\"CFBundleIdentifier\": "},
      {"not an object", "[\"com.example\"]"},
  };
  for (const auto& [name, text] : invalid) {
    SCOPED_TRACE(name);
    write(root_ / "Info.json", text);
    auto bundle = Bundle::atPath(root_);
    ASSERT_FALSE(bundle.ok());
    EXPECT_EQ(bundle.error().domain(), "Bundle");
    EXPECT_THAT(bundle.error().localizedDescription(), HasSubstr((root_ / "Info.json").string()));
  }
}

TEST_F(BundleLookup, AnIdentifierThatIsNotANonEmptyStringIsAbsent) {
  // A number, an empty string and a missing key all leave the bundle usable: it still opens, and
  // only the identifier is absent.
  for (const char* info : {R"({"CFBundleIdentifier": 7})", R"({"CFBundleIdentifier": ""})", "{}"}) {
    SCOPED_TRACE(info);
    write(root_ / "Info.json", info);
    EXPECT_EQ(open().bundleIdentifier(), std::nullopt);
  }
}

TEST(MainBundle, IsTheDirectoryOfTheRunningExecutable) {
  const Bundle& bundle = Bundle::main();
  // Equal addresses show that main() hands out one shared instance instead of building a bundle
  // per call.
  EXPECT_EQ(&bundle, &Bundle::main());
  // Stops the test here if the path is absent, since it is dereferenced two lines further down.
  ASSERT_TRUE(ProcessInfo::executablePath().has_value());
  EXPECT_EQ(bundle.executablePath(), ProcessInfo::executablePath());
  EXPECT_EQ(bundle.bundlePath(), ProcessInfo::executablePath()->parent_path());
  // The test executable's folder holds no Info.json.
  EXPECT_EQ(bundle.bundleIdentifier(), std::nullopt);
  EXPECT_EQ(ProcessInfo::processName(), "platform_bundle_tests");
}

TEST(BuiltBundles, CarryTheIdentifiersOfTheBuildSettings) {
  const std::filesystem::path host = std::filesystem::path(NIMBREL_BUILD_DIR) / "Nimbrel.bundle";
  auto bundle = Bundle::atPath(host);
  ASSERT_TRUE(bundle.ok()) << bundle.error().description();
  EXPECT_EQ(bundle->bundleIdentifier(), NIMBREL_HOST_BUNDLE_ID);
  EXPECT_EQ(*bundle->objectForInfoDictionaryKey("CFBundleExecutable"), Value("nimbrel"));

  const std::filesystem::path service = host / "ExtensionHost.bundle";
  // GTEST_SKIP returns from the test, so the host bundle's checks above have already run when the
  // service bundle is absent.
  if (!std::filesystem::exists(service / "Info.json")) {
    GTEST_SKIP() << "the service bundle is not part of this build";
  }
  auto serviceBundle = Bundle::atPath(service);
  ASSERT_TRUE(serviceBundle.ok()) << serviceBundle.error().description();
  EXPECT_EQ(serviceBundle->bundleIdentifier(), NIMBREL_SERVICE_BUNDLE_ID);
  // The service's identifier has to be the host's plus ".ExtensionHost". Both sides are built as
  // std::string so that text is compared, not pointers.
  EXPECT_EQ(std::string(NIMBREL_SERVICE_BUNDLE_ID),
            std::string(NIMBREL_HOST_BUNDLE_ID) + ".ExtensionHost");
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

TEST(ProcessInfoSystem, IdentifiesThisProcessAndMachine) {
  EXPECT_EQ(ProcessInfo::processIdentifier(), static_cast<int>(::getpid()));
  EXPECT_EQ(ProcessInfo::operatingSystemName(), "Linux");

  utsname name{};
  ASSERT_EQ(::uname(&name), 0);
  EXPECT_EQ(ProcessInfo::operatingSystemVersionString(), name.release);
  const auto version = ProcessInfo::operatingSystemVersion();
  // Searching from index 2 passes over the dot after a one-digit major number and finds the second
  // one: in "6.8.0-31" that is index 3, which leaves "6.8" to compare with major and minor.
  EXPECT_EQ(std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion),
            std::string(name.release).substr(0, std::string(name.release).find('.', 2)));

  // The buffer starts zeroed and gethostname may fill only 255 of its 256 bytes, so the text is
  // terminated even if a long name is cut.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(ProcessInfo::hostName(), host);
}

}  // namespace
}  // namespace nimbrel

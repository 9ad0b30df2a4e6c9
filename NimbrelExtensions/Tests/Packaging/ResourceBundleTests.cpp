/*
 * Checks how the resource bundle is found and that the built copies match the sources. The search
 * tests lay out candidate directories on disk, some with a bundle that opens and some without, and
 * pass them in a chosen order. The last two tests use the real environment instead: the directory
 * of the test program, and the build tree named by `NIMBREL_BINARY_DIR`.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Bundle/ProcessInfo.h"
#include "FileSystem/Files.h"
#include "NimbrelExtensions/Tests/Packaging/PackagingTestSupport.h"
#include "Packaging/FileContents.h"
#include "Packaging/ResourceBundle.h"

namespace nimbrel {
namespace {

using packaging_test::writeFile;
using ::testing::ElementsAre;

// Must equal the directory name the search appends to each candidate, or every fixture bundle
// would go unnoticed.
constexpr const char* kBundleDirectory = "NimbrelExtensions_NimbrelExtensions.bundle";

// Each helper makes one kind of candidate: a directory with a bundle that opens, or an existing
// directory without one. The identifier tells the tests which candidate was chosen.
class ResourceBundleSearch : public ::testing::Test {
 protected:
  // A candidate directory holding a resource bundle with `identifier`.
  std::filesystem::path candidateWithBundle(const std::string& name,
                                            const std::string& identifier) {
    const auto candidate = directory_.path() / name;
    writeFile(candidate / kBundleDirectory / "Info.json",
              R"({"CFBundleIdentifier":")" + identifier + R"("})");
    return candidate;
  }
  std::filesystem::path candidate(const std::string& name) {
    const auto path = directory_.path() / name;
    std::filesystem::create_directories(path);
    return path;
  }

  testing::ScratchDirectory directory_;
};

// Candidates are tried in the order given, and one that doesn't open is passed over rather than
// ending the search. For example, {missing, broken, second} yields "test.second", although
// `broken` has a directory of the right name.
TEST_F(ResourceBundleSearch, TheFirstCandidateWhoseBundleOpensWins) {
  const auto empty = candidate("empty");
  const auto first = candidateWithBundle("first", "test.first");
  const auto second = candidateWithBundle("second", "test.second");
  // A directory of the right name without Info.json does not open as a bundle.
  const auto broken = candidate("broken");
  std::filesystem::create_directories(broken / kBundleDirectory / "api");
  const auto missing = directory_.path() / "missing";

  struct Case {
    const char* name;
    std::vector<std::filesystem::path> candidates;
    // `nullopt` means that no bundle may be found.
    std::optional<std::string> identifier;
  };
  const Case cases[] = {
      {"first wins over second", {empty, first, second}, "test.first"},
      {"order decides", {second, first}, "test.second"},
      {"unopenable and missing candidates are skipped", {missing, broken, second}, "test.second"},
      {"none", {empty, broken, missing}, std::nullopt},
      {"no candidates", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bundle = findResourceBundle(c.candidates);
    // Fatal, so the loop never goes on to compare identifiers when one side is absent.
    ASSERT_EQ(bundle.has_value(), c.identifier.has_value());
    if (bundle) {
      EXPECT_EQ(bundle->bundleIdentifier(), c.identifier);
    }
  }
  EXPECT_EQ(requireResourceBundle({empty, second}).bundlePath(), second / kBundleDirectory);
}

TEST_F(ResourceBundleSearch, AMissingResourceBundleStopsTheProcess) {
  // This style runs the test program afresh for the child process instead of continuing from a
  // bare fork, which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto empty = candidate("empty");
  EXPECT_DEATH((void)requireResourceBundle({empty}),
               "unable to find bundle named NimbrelExtensions_NimbrelExtensions");
}

TEST(ResourceBundleSearchDirectories, AreTheDirectoryOfTheProgramForAStaticallyLinkedModule) {
  // Main bundle resources, the code's bundle and the main bundle itself are
  // one directory here: the test program's.
  const auto& executable = ProcessInfo::executablePath();
  ASSERT_TRUE(executable.has_value());
  EXPECT_THAT(resourceBundleSearchDirectories(), ElementsAre(executable->parent_path()));
}

// The build copies the resource bundle into both program bundles, so each
// program finds it through its own search directories.
TEST(BuiltResourceBundle, SitsInTheResourceDirectoryOfBothProgramsAndMatchesTheSources) {
  const char* binary = std::getenv("NIMBREL_BINARY_DIR");
  // Stops here when the variable is unset, because building a path from a null pointer below would
  // be undefined.
  ASSERT_NE(binary, nullptr);
  const std::filesystem::path host = std::filesystem::path(binary) / "Nimbrel.bundle";
  const std::filesystem::path source = packaging_test::sourceResourceBundle();
  // The second program's bundle lies inside the first, so each is searched alone to show that it
  // has its own copy.
  for (const auto& program : {host, host / "ExtensionHost.bundle"}) {
    SCOPED_TRACE(program.string());
    auto bundle = findResourceBundle({program});
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->bundleIdentifier(), "dev.nimbrel.NimbrelExtensions.resources");
    for (const char* file :
         {"api/index.js", "examples/hello/package.json", "examples/hello/index.js",
          "examples/list/package.json", "examples/list/index.js"}) {
      SCOPED_TRACE(file);
      auto built = readFileData(bundle->resourcePath() / file);
      auto original = readFileData(source / file);
      ASSERT_TRUE(built.ok() && original.ok());
      // Compares whole files byte for byte, so editing a source resource without rebuilding fails
      // here.
      EXPECT_EQ(*built, *original) << "rebuild: the copy is stale";
    }
  }
}

}  // namespace
}  // namespace nimbrel

/*
 * Checks flavors, URLs, directories, the employee key and bundle information against small bundles
 * written to a scratch directory. The helpers write an Info.json and open the bundle around it,
 * and the functions under test take that bundle as an argument, so the cases do not depend on the
 * bundle of the test program. The directory test also points the XDG variables into the scratch
 * directory before it asks for any path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Bundle/Bundle.h"
#include "Bundle/ProcessInfo.h"
#include "Coding/DecodingError.h"
#include "Constants/AppBuildSettings.h"
#include "Constants/AppFlavor.h"
#include "Constants/AppURLs.h"
#include "Constants/Bundle+Additions.h"
#include "Extensions/String+Additions.h"
#include "Extensions/URL+Additions.h"
#include "FileSystem/Directories.h"
#include "JSON/JSONDecoder.h"
#include "JSON/JSONEncoder.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

// A bundle directory `name` inside `scratch` whose Info.json is `info`.
Bundle makeBundle(const testing::ScratchDirectory& scratch, const std::string& name,
                  const std::string& info) {
  // Names may hold several levels, such as "x/AppTranslocation/y/T.bundle", so parents are created
  // too. An existing directory is no error, which lets a test reuse one bundle name with new
  // contents.
  std::filesystem::create_directories(scratch.path() / name);
  scratch.write(name + "/Info.json", info);
  auto bundle = Bundle::atPath(scratch.path() / name);
  // The ASSERT macros work only in functions returning void, so the failure is recorded this way
  // together with its reason.
  if (!bundle) ADD_FAILURE() << bundle.error().description();
  return std::move(bundle).value();
}

// No identifier means an Info.json without that entry, not one with an empty string. The
// identifier is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
Bundle bundleWithIdentifier(const testing::ScratchDirectory& scratch,
                            const std::optional<std::string>& identifier) {
  return makeBundle(scratch, "App.bundle",
                    identifier ? R"({"CFBundleIdentifier": ")" + *identifier + "\"}" : "{}");
}

TEST(AppFlavorTest, TheInternalIdentifierAloneGivesTheInternalFlavor) {
  testing::ScratchDirectory scratch;
  struct Case {
    std::optional<std::string> identifier;
    AppFlavor flavor;
    std::string scheme;
  };
  // The match is on the whole identifier: adding ".x" to the internal one already gives release.
  // The debug identifier and a missing one give release as well.
  const std::vector<Case> cases = {
      {build_settings::kInternalBundleIdentifier, AppFlavor::internal, "nimbrelinternal"},
      {build_settings::kReleaseBundleIdentifier, AppFlavor::release, "nimbrel"},
      {build_settings::kDebugBundleIdentifier, AppFlavor::release, "nimbrel"},
      {std::string(build_settings::kInternalBundleIdentifier) + ".x", AppFlavor::release,
       "nimbrel"},
      {"com.example.other", AppFlavor::release, "nimbrel"},
      {std::nullopt, AppFlavor::release, "nimbrel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier.value_or("<none>"));
    const Bundle bundle = bundleWithIdentifier(scratch, c.identifier);
    EXPECT_EQ(AppFlavor::current(bundle), c.flavor);
    EXPECT_EQ(urlScheme(bundle), c.scheme);
    EXPECT_TRUE(isFlavor(c.flavor, bundle));
    // A list matches when one of its flavors is the current one, so the empty list matches
    // nothing.
    EXPECT_TRUE(isFlavor({AppFlavor::debug, c.flavor}, bundle));
    EXPECT_FALSE(isFlavor({}, bundle));
    EXPECT_FALSE(isFlavor({AppFlavor::debug}, bundle));
  }
  // None of the bundles above yields the debug flavor, so its scheme is read from the value
  // directly.
  EXPECT_EQ(AppFlavor(AppFlavor::debug).urlScheme(), "nimbreldebug");
}

TEST(AppFlavorTest, RawValuesAreExactAndCodeAsStrings) {
  EXPECT_EQ(AppFlavor::fromRawValue("internal"), AppFlavor(AppFlavor::internal));
  EXPECT_EQ(AppFlavor::fromRawValue("Release"), std::nullopt);
  EXPECT_EQ(AppFlavor::fromRawValue(""), std::nullopt);

  EXPECT_EQ(*JSONEncoder().encode(std::vector<AppFlavor>{AppFlavor::debug, AppFlavor::release}),
            R"(["debug","release"])");
  EXPECT_EQ(*JSONDecoder().decode<AppFlavor>(R"("internal")"), AppFlavor(AppFlavor::internal));
  auto bad = JSONDecoder().decode<AppFlavor>(R"("beta")");
  // The error may be examined only once decoding is known to have failed, and the cast result only
  // once it is known not to be null.
  ASSERT_FALSE(bad.ok());
  const auto* error = bad.error().as<DecodingError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind(), DecodingError::Kind::dataCorrupted);
}

TEST(AppURLsTest, HomepageCarriesTheCapitalizedPackageAsItsReference) {
  const URL root = AppURLs::nimbrelHomepageURL();
  EXPECT_EQ(root.absoluteString(), std::string("https://") + build_settings::kWebsiteHost);
  // Without a reference the URL has no query at all, rather than an empty one.
  EXPECT_EQ(root.query(), std::nullopt);
  const URL withRef = AppURLs::nimbrelHomepageURL(AppURLs::Reference::signature("my tools"));
  const std::optional<URLQueryItem> ref = queryItem(withRef, "ref");
  ASSERT_TRUE(ref.has_value()) << withRef.absoluteString();
  // "my tools" becomes "My Tools" and follows the word "signature" with no separator.
  EXPECT_EQ(ref->value, "signatureMy Tools");

  // Letters after the first are lowered, not just left alone, and the next case shows that
  // accented letters count as well.
  EXPECT_EQ(capitalized("hELLO wORLD"), "Hello World");
  EXPECT_EQ(capitalized("élan vital"), "Élan Vital");
  EXPECT_EQ(AppURLs::nimbrelReplaceSpotlightManualURL().path(), "/help/hotkey");
  EXPECT_EQ(AppURLs::nimbrelManualURL().host(), build_settings::kWebsiteHost);
}

TEST(AppURLsTest, DirectoriesAreMadeUnderTheXDGHomesForASafeIdentifierOnly) {
  testing::ScratchDirectory scratch;
  testing::ScopedEnvironment environment;
  environment.set("XDG_DATA_HOME", (scratch.path() / "data").string())
      .set("XDG_CACHE_HOME", (scratch.path() / "cache").string());

  const Bundle app = bundleWithIdentifier(scratch, "com.example.app");
  const std::optional<URL> support = AppURLs::applicationSupportDirectory(app);
  ASSERT_TRUE(support.has_value());
  EXPECT_EQ(support->path(), (scratch.path() / "data" / "com.example.app").string());
  // Asking for the support directory also creates it; this looks on disk instead of trusting the
  // returned URL.
  auto type = fileType(scratch.path() / "data" / "com.example.app");
  ASSERT_TRUE(type.ok());
  EXPECT_EQ(*type, FileType::directory);
  EXPECT_EQ(AppURLs::cacheDirectory(app)->path(),
            (scratch.path() / "cache" / "com.example.app").string());
  EXPECT_EQ(AppURLs::employeeKeyFileURLOf(app)->path(),
            (scratch.path() / "data" / "com.example.app" / "employee-key").string());

  // ".." would climb out of the data home and "a/b" would nest a second level, so neither may
  // serve as a directory name. A missing identifier gives no directory either.
  for (const std::optional<std::string>& identifier :
       {std::optional<std::string>(".."), std::optional<std::string>("a/b"),
        std::optional<std::string>()}) {
    SCOPED_TRACE(identifier.value_or("<none>"));
    const Bundle bad =
        makeBundle(scratch, "Bad.bundle",
                   identifier ? R"({"CFBundleIdentifier": ")" + *identifier + "\"}" : "{}");
    EXPECT_EQ(AppURLs::applicationSupportDirectory(bad), std::nullopt);
    EXPECT_EQ(AppURLs::cacheDirectory(bad), std::nullopt);
  }
  // The refused "a/b" must leave nothing behind: the lookup succeeds but finds no file.
  EXPECT_EQ(fileType(scratch.path() / "data" / "a")->has_value(), false);

  // A file where the data home should be: the directory cannot be made.
  scratch.write("blocked", "");
  // The same bundle got a directory earlier, so the empty result must come from the changed
  // variable, which therefore has to be read again on each call.
  environment.set("XDG_DATA_HOME", (scratch.path() / "blocked").string());
  EXPECT_EQ(AppURLs::applicationSupportDirectory(app), std::nullopt);
}

TEST(AppURLsTest, OnlyTheExactAccessCodeMakesAnEmployee) {
  testing::ScratchDirectory scratch;
  const std::string code = build_settings::kEmployeeAccessCode;
  const URL keyFile = URL::fileURL(scratch.file("employee-key"));
  struct Case {
    const char* name;
    std::optional<std::string> contents;
    bool employee;
  };
  // The file is compared as a whole without trimming, so even the line end that many editors add
  // makes the code wrong.
  const std::vector<Case> cases = {
      {"exact", code, true},
      {"with a final line end", code + "\n", false},
      {"with a leading space", " " + code, false},
      {"other case", "N" + code.substr(1), false},
      {"not UTF-8", code.substr(0, code.size() - 1), false},
      {"missing", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the previous case, or "missing" would still find one. Removing a file
    // that is not there is no error.
    std::filesystem::remove(keyFile.path());
    if (c.contents) scratch.write("employee-key", *c.contents);
    EXPECT_EQ(isEmployee(keyFile, code), c.employee);
  }
  EXPECT_FALSE(isEmployee(std::nullopt, code));
  // The size counts bytes, so a character outside ASCII adds more than one.
  EXPECT_EQ(std::string_view(build_settings::kEmployeeAccessCode).size(), 45u);
}

TEST(BundleAdditionsTest, InfoValuesTranslocationAndVolume) {
  testing::ScratchDirectory scratch;
  const Bundle full = makeBundle(scratch, "Full.bundle", R"({
    "CFBundleDisplayName": "Nimbrel Beta", "CFBundleName": 7,
    "CFBundleShortVersionString": "1.2.3", "CFBundleVersion": "42", "DTSDKName": "macosx11.1"})");
  EXPECT_EQ(displayName(full), "Nimbrel Beta");
  EXPECT_EQ(bundleName(full), ProcessInfo::processName());  // a number is no name
  EXPECT_EQ(buildNumber(full), "42");
  EXPECT_EQ(bundleVersion(full), *Version::fromString("1.2.3"));
  EXPECT_TRUE(isMacOS11SDK(full));
  EXPECT_FALSE(isRunningOnReadOnlyVolume(full));

  const Bundle bare = makeBundle(scratch, "AppTranslocationX/Bare.bundle", "{}");
  EXPECT_EQ(displayName(bare), std::nullopt);
  EXPECT_FALSE(bundleName(bare).empty());
  EXPECT_FALSE(isMacOS11SDK(bare));
  // The directory must be named exactly "AppTranslocation"; "AppTranslocationX" only starts with
  // it. The next case has the exact name in the middle of the path.
  EXPECT_FALSE(isRunningTranslocated(bare));
  EXPECT_TRUE(isRunningTranslocated(makeBundle(scratch, "x/AppTranslocation/y/T.bundle", "{}")));
}

TEST(BundleAdditionsDeathTest, ABundleWithoutAVersionStopsTheProcess) {
  testing::ScratchDirectory scratch;
  // The version entry is present but cannot be parsed.
  const Bundle bad = makeBundle(scratch, "Bad.bundle", R"({"CFBundleShortVersionString": "one"})");
  // The statement runs in a child process, so the test itself survives, and the message is matched
  // against what the child wrote to standard error.
  EXPECT_DEATH(static_cast<void>(bundleVersion(bad)), "Cannot read version for bundle");
}

}  // namespace
}  // namespace nimbrel

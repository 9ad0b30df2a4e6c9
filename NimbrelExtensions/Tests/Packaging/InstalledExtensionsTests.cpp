/*
 * Exercises the store of installed extensions on a real file system: tests write small packages
 * below a scratch directory, install them by copy or by link, and check both the returned entry
 * and what lies on disk. Sources and the store sit in separate subtrees, so a test can change a
 * source afterwards and see whether the installed entry follows. Refusals are compared by parts of
 * their localized text, which ties these tests to the wording of the messages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Errors/NimbrelError.h"
#include "NimbrelExtensions/Tests/Packaging/PackagingTestSupport.h"
#include "Packaging/InstalledExtensions.h"
#include "Packaging/PackageFiles.h"
#include "TestSupport/ScopedEnvironment.h"

namespace nimbrel {
namespace {

using packaging_test::writeFile;
using ::testing::HasSubstr;

class InstalledExtensionsTest : public ::testing::Test {
 protected:
  // The directory name is independent of the name in the manifest, so "dev" can hold an extension
  // called "notes". A second call with the same directory name rewrites these two files and leaves
  // others there alone.
  std::filesystem::path package(const std::string& directoryName, const std::string& manifest,
                                const std::string& source = "NimbrelExtension.main = () => {};") {
    const auto directory = scratch_.path() / "sources" / directoryName;
    writeFile(directory / "package.json", manifest);
    writeFile(directory / "index.js", source);
    return directory;
  }

  // When the install succeeded, this records a non-fatal failure and returns an empty text instead
  // of touching error(), so a loop over cases goes on.
  static std::string failure(const Result<InstalledExtension>& result) {
    EXPECT_FALSE(result.ok());
    return result.ok() ? std::string() : result.error().localizedDescription();
  }

  // Must stay declared before store_, whose initializer calls scratch_.path(); members are
  // initialized in declaration order.
  testing::ScratchDirectory scratch_;
  InstalledExtensions store_{scratch_.path() / "data" / "nimbrel" / "extensions"};
};

TEST_F(InstalledExtensionsTest, TheUsersStoreIsUnderTheDataHome) {
  // Set before ofUser() runs, so that the store resolves below the scratch directory and not to
  // the real user's data.
  testing::ScopedEnvironment environment("XDG_DATA_HOME", scratch_.path().string());
  auto store = InstalledExtensions::ofUser();
  ASSERT_TRUE(store.ok()) << store.error().description();
  EXPECT_EQ(store->root(), scratch_.path() / "nimbrel" / "extensions");
}

TEST_F(InstalledExtensionsTest, AMissingStoreIsEmpty) {
  auto listed = store_.list();
  ASSERT_TRUE(listed.ok()) << listed.error().description();
  EXPECT_TRUE(listed->empty());
  // The result has two layers: ok() tells that the lookup worked, has_value() whether there is an
  // entry. A missing extension is an empty value, not an error.
  auto found = store_.find("fruit");
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->has_value());
}

TEST_F(InstalledExtensionsTest, ACopyIsInstalledListedFoundAndRemoved) {
  const auto source = package("fruit", R"({"name":"fruit","hasUserInterface":true,
      "title":"Fruit","description":"Sour and sweet","icon":"icons/fruit.svg","search":true})");
  writeFile(source / "icons" / "fruit.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
  writeFile(source / ".git" / "HEAD", "ref: main");
  auto installed = store_.install(source, InstallMode::copy);
  ASSERT_TRUE(installed.ok()) << installed.error().description();
  EXPECT_EQ(installed->name, "fruit");
  EXPECT_EQ(installed->directory, store_.root() / "fruit");
  EXPECT_FALSE(installed->linked);
  EXPECT_TRUE(installed->usable()) << installed->problem;
  EXPECT_TRUE(installed->hasUserInterface);
  EXPECT_EQ(installed->listing,
            (ExtensionListing{"Fruit", "Sour and sweet", "icons/fruit.svg", true}));
  EXPECT_TRUE(std::filesystem::is_regular_file(store_.root() / "fruit" / "icons" / "fruit.svg"));
  EXPECT_FALSE(std::filesystem::exists(store_.root() / "fruit" / ".git"));

  // A copy no longer follows its source; the package reads from the store.
  writeFile(source / "index.js", "changed");
  auto package = packageFromDirectory(installed->directory);
  ASSERT_TRUE(package.ok()) << package.error().description();
  EXPECT_EQ(package->entryPoint, "NimbrelExtension.main = () => {};");

  auto listed = store_.list();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().name, "fruit");
  auto found = store_.find("fruit");
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_EQ((*found)->listing.title, "Fruit");

  auto removed = store_.remove("fruit");
  ASSERT_TRUE(removed.ok()) << removed.error().description();
  EXPECT_EQ(removed->name, "fruit");
  EXPECT_FALSE(std::filesystem::exists(store_.root() / "fruit"));
  EXPECT_TRUE(store_.list()->empty());
  // Unlike find, remove treats a name without an entry as an error.
  EXPECT_THAT(store_.remove("fruit").error().localizedDescription(),
              HasSubstr("No extension named \"fruit\" is installed"));
}

TEST_F(InstalledExtensionsTest, ALinkFollowsItsSourceAndRemovingItKeepsTheSource) {
  const auto source = package("dev", R"({"name":"notes","hasUserInterface":false})");
  // The entry is named after the manifest, "notes", not after the source directory "dev", so the
  // lookups below ask for "notes".
  auto installed = store_.install(source, InstallMode::link);
  ASSERT_TRUE(installed.ok()) << installed.error().description();
  EXPECT_TRUE(installed->linked);
  EXPECT_EQ(installed->linkTarget, source);
  EXPECT_EQ(installed->listing, ExtensionListing{});

  writeFile(source / "package.json", R"({"name":"notes","hasUserInterface":false,"title":"N"})");
  // Nothing was installed again, so the new title shows that find reads the manifest through the
  // link at lookup time.
  EXPECT_EQ(store_.find("notes")->value().listing.title, "N");

  // A manifest edited into a bad state shows as a problem, not a failure.
  writeFile(source / "package.json", R"({"name":"notes","hasUserInterface":false,"search":1})");
  // The number 1 is no valid value for "search". Listing still succeeds and keeps the entry with
  // the reason in its problem text, so a broken extension stays visible and can be removed.
  auto listed = store_.list();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_THAT(listed->front().problem, HasSubstr("\"search\""));

  ASSERT_TRUE(store_.remove("notes").ok());
  EXPECT_TRUE(std::filesystem::exists(source / "index.js"));
  // symlink_status looks at the entry itself without following it, so this asks whether the link
  // is gone; the line before asks whether its target survived.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(store_.root() / "notes")));
}

TEST_F(InstalledExtensionsTest, InstallingAgainReplacesTheEntryWhole) {
  const auto first = package("one", R"({"name":"fruit","hasUserInterface":true,"title":"Old"})");
  writeFile(first / "old.txt", "gone after the update");
  ASSERT_TRUE(store_.install(first, InstallMode::copy).ok());
  const auto second = package("two", R"({"name":"fruit","hasUserInterface":true,"title":"New"})");
  auto installed = store_.install(second, InstallMode::link);
  ASSERT_TRUE(installed.ok()) << installed.error().description();
  EXPECT_TRUE(installed->linked);
  EXPECT_EQ(installed->listing.title, "New");
  EXPECT_FALSE(std::filesystem::exists(installed->directory / "old.txt"));
  // No staging or removed entries stay behind, and none is listed.
  std::size_t entries = 0;
  // Counts raw directory entries instead of calling list(), which could leave out leftovers that
  // still lie on disk.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(store_.root())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(InstalledExtensionsTest, BadPackagesAreRefusedNamingTheProblem) {
  struct Case {
    const char* name;
    std::string manifest;
    const char* expected;
  };
  // Each expected text is a substring, so a case pins only as much of the message as it needs. The
  // \n in the title is a JSON escape inside a raw string; the line break appears only once the
  // manifest is decoded.
  const Case cases[] = {
      {"required key", R"({"name":"x"})", "hasUserInterface"},
      {"title kind", R"({"name":"x","hasUserInterface":true,"title":42})",
       "the manifest key \"title\" must be a string of 1 to 200 bytes without line breaks or "
       "control characters, got a number"},
      {"title line break", R"({"name":"x","hasUserInterface":true,"title":"a\nb"})",
       "the manifest key \"title\" must be"},
      {"empty description", R"({"name":"x","hasUserInterface":true,"description":""})",
       "the manifest key \"description\" must be a string of 1 to 1000 bytes without line "
       "breaks or control characters, got an empty string"},
      {"icon path", R"({"name":"x","hasUserInterface":true,"icon":"../up.png"})",
       "the manifest key \"icon\" must be an icon name"},
      {"icon name", R"({"name":"x","hasUserInterface":true,"icon":"a b"})",
       "the manifest key \"icon\" must be"},
      {"missing icon file", R"({"name":"x","hasUserInterface":true,"icon":"none.png"})",
       "the manifest key \"icon\" names none.png, which cannot be used"},
      {"search kind", R"({"name":"x","hasUserInterface":true,"search":"yes"})",
       "the manifest key \"search\" must be true or false, got a string"},
      {"name", R"({"name":"../x","hasUserInterface":true})",
       "The name \"../x\" in package.json cannot be installed"},
      {"hidden name", R"({"name":".x","hasUserInterface":true})", "cannot be installed"},
  };
  // The cases share the directory "bad". package() rewrites both files for each, and no case adds
  // another file, which keeps "none.png" missing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(failure(store_.install(package("bad", c.manifest), InstallMode::copy)),
                HasSubstr(c.expected));
  }
  EXPECT_FALSE(std::filesystem::exists(store_.root() / "x"));
}

TEST_F(InstalledExtensionsTest, APackageInTheStoreIsNotInstalledOverItself) {
  auto installed = store_.install(package("fruit", R"({"name":"fruit","hasUserInterface":true})"),
                                  InstallMode::copy);
  ASSERT_TRUE(installed.ok());
  // Copying would replace the directory being read, and linking would replace it with a link to
  // its own path, so both modes must be refused.
  for (InstallMode mode : {InstallMode::copy, InstallMode::link}) {
    EXPECT_THAT(failure(store_.install(installed->directory, mode)),
                HasSubstr("is in the store of installed extensions"));
  }
  EXPECT_TRUE(store_.find("fruit")->value().usable());
}

TEST_F(InstalledExtensionsTest, IconFilesMustBeWhatTheySay) {
  const auto source = package("icon", R"({"name":"x","hasUserInterface":true,"icon":"icon.png"})");
  writeFile(source / "icon.png", "<svg/>");
  EXPECT_THAT(failure(store_.install(source, InstallMode::copy)),
              HasSubstr("names icon.png, which is not a PNG image"));
  // These are the eight bytes of the PNG signature. What follows is not image data and the install
  // still succeeds, so the check does not depend on a decodable image.
  writeFile(source / "icon.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  EXPECT_TRUE(store_.install(source, InstallMode::copy).ok());
  // An icon name is not a file and needs none.
  const auto named = package("named", R"({"name":"y","hasUserInterface":true,"icon":"edit-find"})");
  // The install succeeds though the package holds no such file, and iconFile() yields nothing for
  // a name.
  auto installed = store_.install(named, InstallMode::copy);
  ASSERT_TRUE(installed.ok()) << installed.error().description();
  EXPECT_FALSE(installed->listing.iconFile());
}

TEST_F(InstalledExtensionsTest, ACopyTakesOnlyRegularFilesInsideThePackage) {
  const auto outside = scratch_.path() / "secret.txt";
  writeFile(outside, "not part of the package");
  const auto source = package("links", R"({"name":"x","hasUserInterface":true})");
  std::filesystem::create_symlink(outside, source / "leak.txt");
  EXPECT_THAT(failure(store_.install(source, InstallMode::copy)),
              HasSubstr("Could not copy " + (source / "leak.txt").string()));
  std::filesystem::remove(source / "leak.txt");

  // Opening a FIFO for reading normally waits for a writer, so a copy that opened it like a plain
  // file would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo((source / "pipe").c_str(), 0600), 0);
  EXPECT_THAT(failure(store_.install(source, InstallMode::copy)),
              HasSubstr("Could not copy " + (source / "pipe").string()));
  std::filesystem::remove(source / "pipe");

  // A link that stays inside is copied as the file it leads to.
  writeFile(source / "data" / "a.json", "[]");
  std::filesystem::create_symlink("data/a.json", source / "b.json");
  auto installed = store_.install(source, InstallMode::copy);
  ASSERT_TRUE(installed.ok()) << installed.error().description();
  // symlink_status does not follow links, so a copy that merely recreated the link would fail
  // here.
  EXPECT_TRUE(std::filesystem::is_regular_file(
      std::filesystem::symlink_status(installed->directory / "b.json")));
}

TEST_F(InstalledExtensionsTest, NamesThatCannotBeInstalledAreNeverLookedUp) {
  // Covers an empty name, path steps, a separator, a leading dot or dash, and a letter outside
  // ASCII. find answers these with an empty value and no error, so looking up a malformed name is
  // the same as looking up an absent one.
  for (const char* name : {"", ".", "..", "../etc", "a/b", ".hidden", "-x", "caf\xc3\xa9"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(InstalledExtensions::isInstallableName(name));
    auto found = store_.find(name);
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found->has_value());
  }
  for (const char* name : {"fruit", "my-notes_2", "dev.nimbrel.x", "A"}) {
    EXPECT_TRUE(InstalledExtensions::isInstallableName(name)) << name;
  }
  // The letter itself is acceptable, so only the length can refuse this name.
  EXPECT_FALSE(InstalledExtensions::isInstallableName(std::string(65, 'a')));
}

}  // namespace
}  // namespace nimbrel

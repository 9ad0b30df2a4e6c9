/*
 * Checks how packages are read from disk: packageFromDirectory combines a package.json with an
 * index.js, and packageFromFile reads one JSON file that holds both. The tests write real files
 * into a scratch directory and compare whole packages or failure texts. failure() first checks how
 * the error is wrapped, so a text comparison also covers the kind of the underlying error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Coding/DecodingError.h"
#include "Errors/NimbrelError.h"
#include "Foundation/SystemError.h"
#include "NimbrelExtensions/Tests/Packaging/PackagingTestSupport.h"
#include "Packaging/PackageFiles.h"

namespace nimbrel {
namespace {

using packaging_test::writeFile;

// SHA-256 of "abc" (FIPS 180-2, appendix B.1).
constexpr const char* kDigestOfABC =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class PackageFiles : public ::testing::Test {
 protected:
  // The two paths are the same on each call, so a later call within a test replaces the files of
  // an earlier one.
  std::filesystem::path extension(std::string_view manifest, std::string_view source) {
    const auto directory = directory_.path() / "extension";
    writeFile(directory / "package.json", manifest);
    writeFile(directory / "index.js", source);
    return directory;
  }

  // The failure's text, checked to be a NimbrelError over an error of type E.
  template <class E>
  static std::string failure(const Result<ExtensionPackage>& result) {
    // These are EXPECTs with an early return because ASSERT needs a function that returns void.
    EXPECT_FALSE(result.ok());
    if (result.ok()) return {};
    const auto* error = result.error().as<NimbrelError>();
    EXPECT_NE(error, nullptr) << result.error().description();
    if (error == nullptr) return {};
    // With `void` the underlying error is not looked at, which suits failures found without one.
    // The check must be `if constexpr`, so that underlyingIs<void> is never instantiated.
    if constexpr (!std::is_same_v<E, void>) {
      EXPECT_TRUE(error->underlyingIs<E>()) << error->debugDescription();
    }
    return error->localizedDescription();
  }

  testing::ScratchDirectory directory_;
};

// The entry point is the text "abc", whose digest is the published one above. It is computed from
// the source whatever the manifest says, so "00" gives way to it.
TEST_F(PackageFiles, ADirectoryBecomesAPackageWithTheDigestOfItsEntryPoint) {
  struct Case {
    const char* name;
    std::string manifest;
  };
  const Case cases[] = {
      {"no digest", R"({"name":"abc","hasUserInterface":true})"},
      {"a stale digest is replaced", R"({"name":"abc","hasUserInterface":true,"sha256":"00"})"},
      {"unknown keys are ignored", R"({"version":"1","hasUserInterface":true,"name":"abc"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto package = packageFromDirectory(extension(c.manifest, "abc"));
    ASSERT_TRUE(package.ok()) << package.error().debugDescription();
    EXPECT_EQ(*package, (ExtensionPackage{{"abc", true, kDigestOfABC}, "abc"}));
  }
}

// The steps build on each other's files: at first there is no directory at all, then the manifests
// are wrong, and at last the entry point is.
TEST_F(PackageFiles, DirectoryFailuresNameTheFileAndTheProblem) {
  const auto directory = directory_.path() / "extension";
  const std::string manifestPath = (directory / "package.json").string();
  const std::string entryPath = (directory / "index.js").string();

  EXPECT_EQ(failure<SystemError>(packageFromDirectory(directory)),
            "Could not read " + manifestPath + ": No such file or directory");

  // `sha256` is missing here too, but goes unmentioned because a directory's manifest need not
  // have one.
  EXPECT_EQ(failure<DecodingError>(packageFromDirectory(extension(R"({"name":"x"})", ""))),
            manifestPath + R"( is not a valid package manifest: No value associated with key )"
                           R"(hasUserInterface ("hasUserInterface").)");
  EXPECT_EQ(failure<DecodingError>(
                packageFromDirectory(extension(R"({"name":"x","hasUserInterface":"yes"})", ""))),
            manifestPath +
                " is not a valid package manifest: Expected to decode Bool but found a string "
                "instead. (at hasUserInterface)");
  // Only the start is compared; the text that follows it is left open.
  EXPECT_THAT(failure<DecodingError>(packageFromDirectory(extension("{name", ""))),
              ::testing::StartsWith(manifestPath +
                                    " is not a valid package manifest: The given data was not "
                                    "valid JSON. "));

  // The byte 0xe9 opens a three-byte sequence in UTF-8, and here the text ends right after it. The
  // manifest is valid, so reading gets as far as the entry point.
  EXPECT_EQ(failure<void>(packageFromDirectory(
                extension(R"({"name":"x","hasUserInterface":false})", "caf\xe9"))),
            entryPath + " is not UTF-8 text");

  // The valid manifest from the step before is still in place, so the missing entry point is the
  // one problem left.
  std::filesystem::remove(directory / "index.js");
  EXPECT_EQ(failure<SystemError>(packageFromDirectory(directory)),
            "Could not read " + entryPath + ": No such file or directory");
}

// The text "digest" is not a hash of the entry point, yet it comes back unchanged: unlike a
// directory, a package file keeps the digest it carries.
TEST_F(PackageFiles, APackageFileReadsBackWhatWasWritten) {
  const ExtensionPackage package{{"list", true, "digest"}, "show(\"list\");\n"};
  auto json = package.toJSON();
  ASSERT_TRUE(json.ok());
  const auto file = directory_.path() / "list.json";
  writeFile(file, std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
  auto read = packageFromFile(file);
  ASSERT_TRUE(read.ok()) << read.error().debugDescription();
  EXPECT_EQ(*read, package);
}

// A missing key is named in the message itself, while a value of the wrong type is located by its
// path, here "manifest -> name".
TEST_F(PackageFiles, PackageFileFailuresNameTheFileAndTheProblem) {
  const auto file = directory_.path() / "package.json";
  EXPECT_EQ(failure<SystemError>(packageFromFile(file)),
            "Could not read " + file.string() + ": No such file or directory");
  writeFile(file, R"({"manifest":{"name":"x","hasUserInterface":true,"sha256":""}})");
  EXPECT_EQ(failure<DecodingError>(packageFromFile(file)),
            file.string() + R"( is not a valid extension package: No value associated with key )"
                            R"(entryPoint ("entryPoint").)");
  writeFile(file, R"({"manifest":{"name":1,"hasUserInterface":true,"sha256":""},"entryPoint":""})");
  EXPECT_EQ(failure<DecodingError>(packageFromFile(file)),
            file.string() +
                " is not a valid extension package: Expected to decode String but found a number "
                "instead. (at manifest -> name)");
}

}  // namespace
}  // namespace nimbrel

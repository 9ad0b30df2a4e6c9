/*
 * Checks how an extension package is read from a source directory, how it is encoded, and how an
 * encoded package file is read back. A directory contributes package.json and index.js, and the
 * digest is computed from the latter; a package file already holds manifest and entry point
 * together. Most failures are compared with their whole text, including the path, so a change of
 * wording has to be made here as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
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
  // Writes to the same directory on each call, so a later call replaces the package of an earlier
  // one and paths computed beforehand stay valid.
  std::filesystem::path extension(std::string_view manifest, std::string_view source) {
    const auto directory = directory_.path() / "extension";
    writeFile(directory / "package.json", manifest);
    writeFile(directory / "index.js", source);
    return directory;
  }

  // The failure's text, checked to be a NimbrelError over an error of type E.
  template <class E>
  static std::string failure(const Result<ExtensionPackage>& result) {
    // GoogleTest's fatal assertions work only in functions returning void, so this one uses EXPECT
    // and returns early by hand where going on would read a missing error.
    EXPECT_FALSE(result.ok());
    if (result.ok()) return {};
    const auto* error = result.error().as<NimbrelError>();
    EXPECT_NE(error, nullptr) << result.error().description();
    if (error == nullptr) return {};
    // Passing void skips the check of the cause. The branch must be decided at compile time, so
    // that underlyingIs is not instantiated with void.
    if constexpr (!std::is_same_v<E, void>) {
      EXPECT_TRUE(error->underlyingIs<E>()) << error->debugDescription();
    }
    return error->localizedDescription();
  }

  testing::ScratchDirectory directory_;
};

TEST_F(PackageFiles, ADirectoryBecomesAPackageWithTheDigestOfItsEntryPoint) {
  struct Case {
    const char* name;
    std::string manifest;
  };
  // The entry point is "abc" in each case, so the same digest is expected whether the manifest has
  // none, a wrong one, or extra keys in another order.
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

TEST_F(PackageFiles, DirectoryFailuresNameTheFileAndTheProblem) {
  const auto directory = directory_.path() / "extension";
  const std::string manifestPath = (directory / "package.json").string();
  const std::string entryPath = (directory / "index.js").string();

  // Nothing has been written yet, so both files are missing; the message shows that the manifest
  // is read first.
  EXPECT_EQ(failure<SystemError>(packageFromDirectory(directory)),
            "Could not read " + manifestPath + ": No such file or directory");

  EXPECT_EQ(failure<DecodingError>(packageFromDirectory(extension(R"({"name":"x"})", ""))),
            manifestPath + R"( is not a valid package manifest: No value associated with key )"
                           R"(hasUserInterface ("hasUserInterface").)");
  EXPECT_EQ(failure<DecodingError>(
                packageFromDirectory(extension(R"({"name":"x","hasUserInterface":"yes"})", ""))),
            manifestPath +
                " is not a valid package manifest: Expected to decode Bool but found a string "
                "instead. (at hasUserInterface)");
  // Only the start is compared, because the parser's own description of the error follows it.
  EXPECT_THAT(failure<DecodingError>(packageFromDirectory(extension("{name", ""))),
              ::testing::StartsWith(manifestPath +
                                    " is not a valid package manifest: The given data was not "
                                    "valid JSON. "));

  // In UTF-8 the byte e9 opens a three-byte sequence, and here the text ends right after it, so
  // the source is malformed.
  EXPECT_EQ(failure<void>(packageFromDirectory(
                extension(R"({"name":"x","hasUserInterface":false})", "caf\xe9"))),
            entryPath + " is not UTF-8 text");

  // The manifest left by the previous step is valid, so the failure now moves on to the entry
  // point.
  std::filesystem::remove(directory / "index.js");
  EXPECT_EQ(failure<SystemError>(packageFromDirectory(directory)),
            "Could not read " + entryPath + ": No such file or directory");
}

TEST_F(PackageFiles, OnlyRegularFilesInsideTheDirectoryAreRead) {
  const auto outside = directory_.path() / "secret.js";
  writeFile(outside, "secret");
  const auto directory = extension(R"({"name":"x","hasUserInterface":false})", "abc");
  const std::string entryPath = (directory / "index.js").string();
  const std::string manifestPath = (directory / "package.json").string();
  // Creating a link, FIFO or directory needs a free path, so the file written by extension() is
  // removed first.
  const auto replace = [&](const char* name, const std::function<void(const std::string&)>& make) {
    std::filesystem::remove_all(directory / name);
    make((directory / name).string());
  };
  // The target is captured by value because the returned function runs long after this call has
  // ended.
  const auto linkTo = [](std::filesystem::path target) {
    return [target](const std::string& at) { std::filesystem::create_symlink(target, at); };
  };
  struct Case {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> make;
    // Empty: the package reads, with "abc" as its entry point.
    std::string failure;
  };
  // The target of "../secret.js" resolves from the link's own directory and so reaches the same
  // outside file as the absolute link. /dev/zero never ends when read; its message shows that the
  // location is judged before the kind of file.
  const Case cases[] = {
      {"link inside", "index.js",
       [&](const std::string& at) {
         writeFile(directory / "src" / "main.js", "abc");
         std::filesystem::create_symlink("src/main.js", at);
       },
       ""},
      {"link outside", "index.js", linkTo(outside),
       "Could not read " + entryPath + ": it is a link that leads outside the package directory"},
      {"relative link outside", "index.js", linkTo("../secret.js"),
       "Could not read " + entryPath + ": it is a link that leads outside the package directory"},
      {"manifest link outside", "package.json", linkTo(outside),
       "Could not read " + manifestPath +
           ": it is a link that leads outside the package directory"},
      {"device", "index.js", linkTo("/dev/zero"),
       "Could not read " + entryPath + ": it is a link that leads outside the package directory"},
      {"FIFO", "index.js", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       "Could not read " + entryPath + ": it is not a regular file (a FIFO)"},
      {"directory", "index.js",
       [](const std::string& at) { std::filesystem::create_directory(at); },
       "Could not read " + entryPath + ": it is not a regular file (a directory)"},
      {"over the package limit", "index.js",
       [](const std::string& at) {
         writeFile(at, "");
         // Extends the file to one byte over the limit without writing that much data.
         std::filesystem::resize_file(at, ExtensionPackage::kMaximumEncodedSize + 1);
       },
       entryPath + " is larger than the package limit of " +
           std::to_string(ExtensionPackage::kMaximumEncodedSize) + " bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from a fresh directory, so that links and the src directory of an earlier
    // case cannot influence it.
    std::filesystem::remove_all(directory);
    extension(R"({"name":"x","hasUserInterface":false})", "abc");
    replace(c.file, c.make);
    const auto package = packageFromDirectory(directory);
    if (c.failure.empty()) {
      ASSERT_TRUE(package.ok()) << package.error().debugDescription();
      EXPECT_EQ(package->entryPoint, "abc");
    } else {
      EXPECT_EQ(failure<void>(package), c.failure);
    }
  }

  // A package file has no surrounding package directory, but the rule against reading a FIFO holds
  // for it too; a plain open could wait forever for a writer.
  const auto fifo = directory_.path() / "package-fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(failure<void>(packageFromFile(fifo)),
            "Could not read " + fifo.string() + ": it is not a regular file (a FIFO)");
}

TEST_F(PackageFiles, APackageOverTheLimitIsNotEncoded) {
  ExtensionPackage package{{"big", false, "digest"}, std::string(1 << 20, 'x')};
  EXPECT_TRUE(package.toJSON().ok());
  // Escapes make the JSON larger than the source: a source under the limit
  // may still give a package over it.
  package.entryPoint.assign(ExtensionPackage::kMaximumEncodedSize / 2 + 1, '"');
  // Each quote is written as two bytes, a backslash and the quote. With a limit of 10, the 6
  // quotes would take 12 bytes, so the entry point alone exceeds the limit while its source is
  // only about half of it.
  const auto json = package.toJSON();
  ASSERT_FALSE(json.ok());
  EXPECT_THAT(
      json.error().localizedDescription(),
      ::testing::MatchesRegex("The package is [0-9]+ bytes, more than the limit of " +
                              std::to_string(ExtensionPackage::kMaximumEncodedSize) + " bytes"));
}

TEST_F(PackageFiles, APackageFileReadsBackWhatWasWritten) {
  // The quotes and the line break must survive escaping and decoding. The digest is a plain word
  // that does not match the entry point, so reading a package file keeps the stored digest as it
  // is.
  const ExtensionPackage package{{"list", true, "digest"}, "show(\"list\");\n"};
  auto json = package.toJSON();
  ASSERT_TRUE(json.ok());
  const auto file = directory_.path() / "list.json";
  writeFile(file, std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
  auto read = packageFromFile(file);
  ASSERT_TRUE(read.ok()) << read.error().debugDescription();
  EXPECT_EQ(*read, package);
}

TEST_F(PackageFiles, PackageFileFailuresNameTheFileAndTheProblem) {
  // Despite its name this file is read as an encoded package, with the manifest nested under its
  // own key.
  const auto file = directory_.path() / "package.json";
  EXPECT_EQ(failure<SystemError>(packageFromFile(file)),
            "Could not read " + file.string() + ": No such file or directory");
  writeFile(file, R"({"manifest":{"name":"x","hasUserInterface":true,"sha256":""}})");
  EXPECT_EQ(failure<DecodingError>(packageFromFile(file)),
            file.string() + R"( is not a valid extension package: No value associated with key )"
                            R"(entryPoint ("entryPoint").)");
  // The wrong type sits one level down, so the message has to give the path of keys that leads to
  // it.
  writeFile(file, R"({"manifest":{"name":1,"hasUserInterface":true,"sha256":""},"entryPoint":""})");
  EXPECT_EQ(failure<DecodingError>(packageFromFile(file)),
            file.string() +
                " is not a valid extension package: Expected to decode String but found a number "
                "instead. (at manifest -> name)");
}

}  // namespace
}  // namespace nimbrel

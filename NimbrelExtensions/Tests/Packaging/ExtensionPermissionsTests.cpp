/*
 * Checks how the "permissions" key of a manifest is read and validated, how host patterns match,
 * and how permissions are found for a package on disk. `fromJSON` takes manifest text through the
 * JSON parser to ExtensionPermissions::fromManifest, which gives either the permissions or an
 * error naming the bad entry. The last test writes a package directory and a single package file
 * and reads both through `permissionsOfPackage`.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "JSON/JSONParser.h"
#include "Packaging/ExtensionPermissions.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using ::testing::HasSubstr;

// Text that does not parse fails the expectation, and the test then goes on with a null value
// instead of dereferencing a failed result.
Result<ExtensionPermissions> fromJSON(const std::string& manifest) {
  auto parsed = parseJSON(manifest);
  EXPECT_TRUE(parsed) << manifest;
  return ExtensionPermissions::fromManifest(parsed ? *parsed : Value());
}

TEST(ExtensionPermissionsTest, ReadsTheOptionalKey) {
  // A manifest without the key is valid and gives empty permissions, not an error.
  auto none = fromJSON(R"({"name": "a", "hasUserInterface": false})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto declared = fromJSON(R"({"name": "a", "permissions": {
      "network": ["API.Example.com", "*.example.org", "127.0.0.1", "[::1]"],
      "files": ["~/.local/share/recently-used.xbel", "$XDG_CONFIG_HOME/app/bookmarks.json",
                "${HOME}/x", "/etc/hosts"],
      "camera": true}})");
  ASSERT_TRUE(declared) << declared.error().localizedDescription();
  // Host names are stored in lower case: "API.Example.com" is read as "api.example.com".
  EXPECT_EQ(declared->network,
            (std::vector<std::string>{"api.example.com", "*.example.org", "127.0.0.1", "[::1]"}));
  EXPECT_EQ(declared->files.size(), 4u);
  EXPECT_EQ(declared->value().find("network")->arrayValue()->size(), 4u);
}

TEST(ExtensionPermissionsTest, AMalformedKeyNamesItsEntry) {
  struct Case {
    const char* permissions;
    const char* expected;
  };
  // The index in a message is that of the offending entry, counted from zero: "a.com" is fine, so
  // the host with a port is reported as network[1]. Hosts are bare names, without scheme, path or
  // port. A wildcard needs more than a top-level domain after it, so "*.com" is refused while
  // "*.example.org" is accepted above. Likewise $PATH is refused, although $XDG_CONFIG_HOME and
  // ${HOME} may start a path.
  const Case cases[] = {
      {R"("everything")", R"("permissions" must be an object)"},
      {R"({"network": "api.example.com"})", R"("permissions.network" must be an array of strings)"},
      {R"({"network": [1]})", R"("permissions.network[0]" must be a string)"},
      {R"({"network": ["https://api.example.com/"]})",
       R"("permissions.network[0]" must be a host name such as "api.example.com")"},
      {R"({"network": ["a.com", "api.example.com:8080"]})", R"("permissions.network[1]")"},
      {R"({"network": ["*"]})", R"("permissions.network[0]")"},
      {R"({"network": ["*.com"]})", "covers a whole top-level domain"},
      {R"({"files": ["notes.txt"]})", R"("permissions.files[0]" must be an absolute path)"},
      {R"({"files": ["~/a/../../etc"]})", R"(must not contain "..")"},
      {R"({"files": ["$PATH/x"]})", "must be an absolute path or start with ~"},
      {R"({"files": ["~user/x"]})", "must be an absolute path or start with ~"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.permissions);
    auto read = fromJSON(std::string(R"({"name": "a", "permissions": )") + row.permissions + "}");
    ASSERT_FALSE(read);
    EXPECT_THAT(read.error().localizedDescription(), HasSubstr(row.expected));
  }
}

TEST(ExtensionPermissionsTest, HostPatterns) {
  struct Case {
    const char* pattern;
    const char* host;
    bool matches;
  };
  // "*." stands for one or more labels and keeps its dot, so "*.example.org" matches neither
  // "example.org" nor "badexample.org". An IPv6 pattern is written in brackets, but the host it is
  // compared with has none.
  const Case cases[] = {
      {"api.example.com", "api.example.com", true},
      {"api.example.com", "API.EXAMPLE.COM", true},
      {"api.example.com", "example.com", false},
      {"api.example.com", "x.api.example.com", false},
      {"*.example.org", "a.example.org", true},
      {"*.example.org", "a.b.example.org", true},
      {"*.example.org", "example.org", false},
      {"*.example.org", "badexample.org", false},
      {"*.example.org", "example.org.evil", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"[::1]", "::1", true},
      {"[::1]", "::2", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.pattern) + " " + row.host);
    EXPECT_EQ(hostPatternMatches(row.pattern, row.host), row.matches);
  }
}

TEST(ExtensionPermissionsTest, ReadFromAPackageDirectoryOrAPackageFile) {
  testing::ScratchDirectory scratch("nimbrel-permissions-");
  const auto directory = scratch.path() / "ext";
  std::filesystem::create_directories(directory);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read below.
  std::ofstream(directory / "package.json")
      << R"({"name": "e", "hasUserInterface": false, "permissions": {"network": ["a.example"]}})";
  // In a package file the manifest is nested under "manifest", so the permissions sit one level
  // deeper than in package.json.
  std::ofstream(scratch.path() / "e.package.json")
      << R"({"manifest": {"name": "e", "hasUserInterface": false, "sha256": "",)"
         R"( "permissions": {"files": ["~/f"]}}, "entryPoint": ""})";

  auto fromDirectory = permissionsOfPackage(directory);
  ASSERT_TRUE(fromDirectory) << fromDirectory.error().localizedDescription();
  EXPECT_EQ(fromDirectory->network, std::vector<std::string>{"a.example"});
  auto fromFile = permissionsOfPackage(scratch.path() / "e.package.json");
  ASSERT_TRUE(fromFile) << fromFile.error().localizedDescription();
  // The path comes back as written, with its ~ not expanded.
  EXPECT_EQ(fromFile->files, std::vector<std::string>{"~/f"});
  auto missing = permissionsOfPackage(scratch.path() / "none");
  EXPECT_THAT(missing.error().localizedDescription(), HasSubstr("Could not read the permissions"));
}

}  // namespace
}  // namespace nimbrel

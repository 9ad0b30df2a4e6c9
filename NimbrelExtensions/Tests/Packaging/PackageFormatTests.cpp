/*
 * Fixes the JSON form of packages and manifests: what fromJSON accepts, which error it gives for
 * what it refuses, and what toJSON writes. Everything happens on bytes in memory, without files.
 * The accepting and refusing cases are tables in which each row is traced by its name, and the
 * encoding test parses the written bytes a second time to look at their structure.
 */
#include <gtest/gtest.h>

#include <string>

#include "Coding/CodingKey.h"
#include "Coding/DecodingError.h"
#include "JSON/JSONParser.h"
#include "NimbrelExtensions/Tests/Packaging/PackagingTestSupport.h"
#include "Packaging/ExtensionManifest.h"
#include "Packaging/ExtensionPackage.h"

namespace nimbrel {
namespace {

using packaging_test::bytesOf;

// "abc123" is far shorter than the 64 hex digits of a SHA-256, so reading it back shows that
// decoding takes the digest as it stands.
const ExtensionPackage kHello{{"hello", false, "abc123"}, "NimbrelExtension.main(() => {});"};

// Key order, surrounding whitespace and unknown keys make no difference, even when an unknown key
// such as `icon` holds null. Empty strings are accepted for the digest and the entry point.
TEST(ExtensionPackageFormat, ReadsEveryLayoutOfTheSamePackage) {
  struct Case {
    const char* name;
    std::string json;
    ExtensionPackage expected;
  };
  const Case cases[] = {
      {"canonical",
       R"({"manifest":{"name":"hello","hasUserInterface":false,"sha256":"abc123"},)"
       R"("entryPoint":"NimbrelExtension.main(() => {});"})",
       kHello},
      {"keys reordered, unknown keys, whitespace",
       " \n\t{ \"entryPoint\" : \"NimbrelExtension.main(() => {});\", \"version\": 3,\n"
       "  \"manifest\" : { \"sha256\":\"abc123\", \"icon\": null, \"hasUserInterface\" : false,"
       " \"name\":\"hello\" } } \r\n",
       kHello},
      {"empty digest is not checked",
       R"({"manifest":{"name":"x","hasUserInterface":true,"sha256":""},"entryPoint":""})",
       {{"x", true, ""}, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto package = ExtensionPackage::fromJSON(bytesOf(c.json));
    ASSERT_TRUE(package.ok()) << package.error().description();
    EXPECT_EQ(*package, c.expected);
  }
}

// A missing key is keyNotFound, a null is valueNotFound, a value of another type is typeMismatch,
// and bytes that cannot be parsed are dataCorrupted. The path of a missing key ends at the object
// that lacks it, so a missing name gives "manifest". For a null or mistyped value it includes the
// key, so a null name gives "manifest -> name".
TEST(ExtensionPackageFormat, RefusesMissingNullAndMistypedValuesNamingTheFirstProblem) {
  using Kind = DecodingError::Kind;
  struct Case {
    const char* name;
    std::string json;
    Kind kind;
    std::string path;  // coding path text
    std::string debugDescription;
  };
  // A valid member without the outer braces, so that a row can add them and vary just the entry
  // point.
  const std::string manifest = R"("manifest":{"name":"n","hasUserInterface":true,"sha256":"s"})";
  // Nothing is coerced: neither the number 1 nor the string "true" passes for a Bool. Truncated
  // text, no bytes and ill-formed UTF-8 share one description and an empty path, because parsing
  // fails before any key is looked up.
  const Case cases[] = {
      {"manifest without name",
       R"({"manifest":{"hasUserInterface":true,"sha256":"s"},"entryPoint":"x"})", Kind::keyNotFound,
       "manifest", R"(No value associated with key name ("name").)"},
      {"manifest without sha256",
       R"({"manifest":{"name":"n","hasUserInterface":true},"entryPoint":"x"})", Kind::keyNotFound,
       "manifest", R"(No value associated with key sha256 ("sha256").)"},
      {"no entry point", "{" + manifest + "}", Kind::keyNotFound, "",
       R"(No value associated with key entryPoint ("entryPoint").)"},
      {"no manifest", R"({"entryPoint":"x"})", Kind::keyNotFound, "",
       R"(No value associated with key manifest ("manifest").)"},
      {"hasUserInterface as the number 1",
       R"({"manifest":{"name":"n","hasUserInterface":1,"sha256":"s"},"entryPoint":"x"})",
       Kind::typeMismatch, "manifest -> hasUserInterface",
       "Expected to decode Bool but found a number instead."},
      {"hasUserInterface as the string true",
       R"({"manifest":{"name":"n","hasUserInterface":"true","sha256":"s"},"entryPoint":"x"})",
       Kind::typeMismatch, "manifest -> hasUserInterface",
       "Expected to decode Bool but found a string instead."},
      {"null name",
       R"({"manifest":{"name":null,"hasUserInterface":true,"sha256":"s"},"entryPoint":"x"})",
       Kind::valueNotFound, "manifest -> name", "Expected String value but found null instead."},
      {"null entry point", "{" + manifest + R"(,"entryPoint":null})", Kind::valueNotFound,
       "entryPoint", "Expected String value but found null instead."},
      {"entry point as an array", "{" + manifest + R"(,"entryPoint":["x"]})", Kind::typeMismatch,
       "entryPoint", "Expected to decode String but found an array instead."},
      {"manifest as a string", R"({"manifest":"hello","entryPoint":"x"})", Kind::typeMismatch,
       "manifest", "Expected to decode Dictionary<String, Any> but found a string instead."},
      {"top level array", "[]", Kind::typeMismatch, "",
       "Expected to decode Dictionary<String, Any> but found an array instead."},
      {"not JSON", R"({"manifest":)", Kind::dataCorrupted, "",
       "The given data was not valid JSON."},
      {"no bytes", "", Kind::dataCorrupted, "", "The given data was not valid JSON."},
      {"not UTF-8", "{" + manifest + ",\"entryPoint\":\"\xff\"}", Kind::dataCorrupted, "",
       "The given data was not valid JSON."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto package = ExtensionPackage::fromJSON(bytesOf(c.json));
    // A failed ASSERT ends the whole test, so the rows after it are not tried.
    ASSERT_FALSE(package.ok());
    const auto* error = package.error().as<DecodingError>();
    ASSERT_NE(error, nullptr) << package.error().description();
    EXPECT_EQ(error->kind(), c.kind);
    EXPECT_EQ(codingPathText(error->codingPath()), c.path);
    EXPECT_EQ(error->context().debugDescription, c.debugDescription);
  }
}

// The text mixes quotes, backslashes, a tab, both kinds of line ending and characters of two,
// three and four UTF-8 bytes. It must come back exactly, so "\r\n" may not be turned into "\n".
TEST(ExtensionPackageFormat, EntryPointSurvivesEncodingAndDecodingUnchanged) {
  const ExtensionPackage package{{"naïve \"quoted\" name", true, "0f"},
                                 "// line one\n\tconst s = \"quote\" + '\\\\' + "
                                 "`</script>`;\r\nlog(\"grüße, 日本, 🙂\");\n"};
  auto json = package.toJSON();
  ASSERT_TRUE(json.ok()) << json.error().description();
  auto decoded = ExtensionPackage::fromJSON(*json);
  ASSERT_TRUE(decoded.ok()) << decoded.error().description();
  EXPECT_EQ(*decoded, package);

  // Exactly the record's keys, in declaration order, with their JSON kinds.
  auto value =
      parseJSON(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
  ASSERT_TRUE(value.ok());
  const Dictionary* top = value->dictionaryValue();
  ASSERT_NE(top, nullptr);
  // A decoder that ignores unknown keys would not notice an extra one, so the round trip above
  // cannot show it. The size check does, and it also makes the two index accesses below valid.
  ASSERT_EQ(top->size(), 2u);
  EXPECT_EQ(top->entries()[0].first, "manifest");
  EXPECT_EQ(top->entries()[1].first, "entryPoint");
  const Dictionary* manifest = top->entries()[0].second.dictionaryValue();
  ASSERT_NE(manifest, nullptr);
  // The boolean is compared as a boolean and the strings as strings, so a value written as another
  // JSON kind would show here.
  EXPECT_EQ(*manifest,
            (Dictionary{
                {"name", "naïve \"quoted\" name"}, {"hasUserInterface", true}, {"sha256", "0f"}}));
}

// The same rules hold for a manifest without a package around it: the unknown key `main` is
// ignored, but `sha256` is required. packageFromDirectory is more lenient and accepts a manifest
// without the digest.
TEST(ExtensionManifestFormat, ReadsAManifestFileOnItsOwn) {
  auto manifest = ExtensionManifest::fromJSON(
      bytesOf(R"({"name":"list","hasUserInterface":true,"sha256":"ab","main":"index.js"})"));
  ASSERT_TRUE(manifest.ok()) << manifest.error().description();
  EXPECT_EQ(*manifest, (ExtensionManifest{"list", true, "ab"}));

  auto withoutDigest =
      ExtensionManifest::fromJSON(bytesOf(R"({"name":"list","hasUserInterface":true})"));
  ASSERT_FALSE(withoutDigest.ok());
  // The type is asserted first because the next line dereferences the result of as() directly.
  ASSERT_TRUE(withoutDigest.error().is<DecodingError>());
  EXPECT_EQ(withoutDigest.error().as<DecodingError>()->kind(), DecodingError::Kind::keyNotFound);
}

}  // namespace
}  // namespace nimbrel

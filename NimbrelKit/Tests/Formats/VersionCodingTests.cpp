/*
 * Checks that a `Version` travels through JSON as one plain string, alone or in a list, and that
 * bad input surfaces as the decoder's own `DecodingError` and not as a parse result.
 */
#include <gtest/gtest.h>

#include "Coding/DecodingError.h"
#include "Formats/Version.h"
#include "JSON/JSONDecoder.h"
#include "JSON/JSONEncoder.h"

namespace nimbrel {
namespace {

TEST(VersionCodingTest, EncodesAsOneString) {
  const Result<std::string> json = JSONEncoder().encode(*Version::fromString("1.2.3-rc.1"));
  ASSERT_TRUE(json.ok()) << json.error().description();
  EXPECT_EQ(*json, "\"1.2.3-rc.1\"");

  // One version has only build metadata and the other only a prerelease, so each separator is
  // written and read back without the other.
  const std::vector<Version> list = {*Version::fromString("1.0.0+b.7"),
                                     Version(2, 0, 0, {"x"}, {})};
  const Result<std::string> listJSON = JSONEncoder().encode(list);
  ASSERT_TRUE(listJSON.ok());
  EXPECT_EQ(*listJSON, R"(["1.0.0+b.7","2.0.0-x"])");
  const Result<std::vector<Version>> decoded =
      JSONDecoder().decode<std::vector<Version>>(*listJSON);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, list);
}

TEST(VersionCodingTest, TextThatIsNotAVersionIsDataCorrupted) {
  // The first element is valid, so the path must name index 1, the one that failed.
  const Result<std::vector<Version>> decoded =
      JSONDecoder().decode<std::vector<Version>>(R"(["1.2.3", "1.2"])");
  ASSERT_FALSE(decoded.ok());
  const auto* error = decoded.error().as<DecodingError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind(), DecodingError::Kind::dataCorrupted);
  EXPECT_EQ(error->context().debugDescription, "Invalid semantic version");
  EXPECT_EQ(codingPathText(error->codingPath()), "Index 1");
}

TEST(VersionCodingTest, ANonStringIsATypeMismatch) {
  // A bare number fails on its JSON type, before any version parsing.
  const Result<Version> decoded = JSONDecoder().decode<Version>("123");
  ASSERT_FALSE(decoded.ok());
  const auto* error = decoded.error().as<DecodingError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind(), DecodingError::Kind::typeMismatch);
  EXPECT_EQ(error->expectedType(), "String");
}

}  // namespace
}  // namespace nimbrel

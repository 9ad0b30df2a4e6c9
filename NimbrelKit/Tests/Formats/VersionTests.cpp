/*
 * Pins how `Version` parses, prints, orders and compares, and when one version counts as outdated
 * against another. Parsing is lenient about leading zeros and empty identifiers but strict about
 * the three numbers, and printing gives the normalized text. Ordering and equality are separate
 * relations here: two versions can be unequal with neither below the other. Most tests build their
 * values with `v`, while those that need exact identifiers call the constructor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

#include "Formats/Version.h"

namespace nimbrel {
namespace {

using Identifiers = std::vector<std::string>;

// A bad text records a failure and yields 0.0.0, so the optional is never read while empty.
Version v(std::string_view text) {
  std::optional<Version> version = Version::fromString(text);
  if (!version) ADD_FAILURE() << "not a version: " << text;
  return version.value_or(Version(0, 0, 0, {}, {}));
}

// `description` is the normalized text, which differs from `text` when zeros or empty identifiers
// were dropped.
struct ParseCase {
  std::string text;
  std::int64_t major, minor, patch;
  Identifiers prerelease;
  Identifiers build;
  std::string description;
};

TEST(VersionTest, ParsesVersionTexts) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The first "-" starts the prerelease, so "alpha-1" keeps its own hyphen, and a second "+" stays
  // inside the metadata. Empty identifiers vanish: "-.rc.+.b." leaves just "rc" and "b", and a
  // bare trailing "-" or "+" leaves no trace.
  const std::vector<ParseCase> cases = {
      {"1.2.3", 1, 2, 3, {}, {}, "1.2.3"},
      {"1.2.3-beta.1+exp.sha.5114f85",
       1,
       2,
       3,
       {"beta", "1"},
       {"exp", "sha", "5114f85"},
       "1.2.3-beta.1+exp.sha.5114f85"},
      {"01.002.3", 1, 2, 3, {}, {}, "1.2.3"},
      {"1.0.0-x..y", 1, 0, 0, {"x", "y"}, {}, "1.0.0-x.y"},
      {"1.0.0-", 1, 0, 0, {}, {}, "1.0.0"},
      {"1.0.0+", 1, 0, 0, {}, {}, "1.0.0"},
      {"1.0.0-alpha-1", 1, 0, 0, {"alpha-1"}, {}, "1.0.0-alpha-1"},
      {"1.0.0+a+b", 1, 0, 0, {}, {"a+b"}, "1.0.0+a+b"},
      {"1.0.0-.rc.+.b.", 1, 0, 0, {"rc"}, {"b"}, "1.0.0-rc+b"},
      {"9223372036854775807.0.0", max, 0, 0, {}, {}, "9223372036854775807.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Version> version = Version::fromString(c.text);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->major(), c.major);
    EXPECT_EQ(version->minor(), c.minor);
    EXPECT_EQ(version->patch(), c.patch);
    EXPECT_EQ(version->prereleaseIdentifiers(), c.prerelease);
    EXPECT_EQ(version->buildMetadataIdentifiers(), c.build);
    EXPECT_EQ(version->description(), c.description);
  }
}

TEST(VersionTest, RejectsTextsThatAreNotVersions) {
  // A sign is refused even where the number behind it would convert. The last row ends in a digit
  // from outside ASCII, which does not count as a number.
  for (const std::string text : {
           "1.2",
           "1.2.3.4",
           "1..3",
           "",
           "v1.2.3",
           " 1.2.3",
           "1.2.3 ",
           "1.2.3\n",
           "99999999999999999999.0.0",
           "1.2.-3",
           "-1.2.3",
           "1.2.x",
           "1.0.0+build-5",  // the "-" in the metadata ends the numbers early
           "+1.2.3-beta",    // "+" before "-" with numbers that convert
           "+1.+2.+3",       // the numbers end at the first "+"
           "1.2.+-3",
           "1.2.3+a-b",
           "1.2.٣",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Version::fromString(text).has_value());
  }
}

TEST(VersionTest, OrdersByPrecedence) {
  const std::vector<std::string> ascending = {
      "0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",      "1.0.1",        "1.1.0-1",       "1.1.0",
      "2.0.0",
  };
  // Compares every pair in both directions, and each version with itself, so the five operators
  // must agree with the position in the list.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(ascending[i] + " vs " + ascending[j]);
      const Version a = v(ascending[i]);
      const Version b = v(ascending[j]);
      EXPECT_EQ(a < b, i < j);
      EXPECT_EQ(a > b, i > j);
      EXPECT_EQ(a <= b, i <= j);
      EXPECT_EQ(a >= b, i >= j);
      EXPECT_EQ(a == b, i == j);
    }
  }
  std::vector<Version> shuffled;
  for (const auto& text : ascending) shuffled.push_back(v(text));
  // The fixed seed gives the generator the same sequence on each run, so a failure can be
  // repeated.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::sort(shuffled.begin(), shuffled.end());
  std::vector<std::string> sorted;
  for (const auto& version : shuffled) sorted.push_back(version.description());
  EXPECT_EQ(sorted, ascending);
}

// Equality looks at the identifier texts and the build metadata, ordering at neither. Code that
// takes "not less either way" to mean equal, as std::set does, would treat these pairs as
// duplicates.
TEST(VersionTest, IdentifiersThatNeitherOrderNorEqual) {
  struct Case {
    std::string lhs, rhs;
  };
  // Unequal, yet neither is below the other.
  for (const auto& c : std::vector<Case>{
           {"1.0.0-01", "1.0.0-1"},  // same number, different text
           {"1.0.0+a", "1.0.0+b"},   // build metadata only
           {"1.0.0-rc+a", "1.0.0-rc"},
       }) {
    SCOPED_TRACE(c.lhs + " vs " + c.rhs);
    EXPECT_NE(v(c.lhs), v(c.rhs));
    EXPECT_FALSE(v(c.lhs) < v(c.rhs));
    EXPECT_FALSE(v(c.rhs) < v(c.lhs));
  }
}

TEST(VersionTest, SignedAndTextualIdentifiers) {
  // A leading sign makes an identifier numeric: "-1" is minus one.
  EXPECT_LT(Version(1, 0, 0, {"-1"}, {}), Version(1, 0, 0, {"0"}, {}));
  EXPECT_LT(Version(1, 0, 0, {"+2"}, {}), Version(1, 0, 0, {"10"}, {}));
  // Numbers sort below text, text by scalar value.
  EXPECT_LT(Version(1, 0, 0, {"999"}, {}), Version(1, 0, 0, {"a"}, {}));
  // "Z" is U+005A and "a" is U+0061, so case is not folded.
  EXPECT_LT(Version(1, 0, 0, {"Z"}, {}), Version(1, 0, 0, {"a"}, {}));
  EXPECT_LT(Version(1, 0, 0, {"z"}, {}), Version(1, 0, 0, {"é"}, {}));
  // Text that converts to the same number, or overflows, is compared as such.
  EXPECT_LT(Version(1, 0, 0, {"99999999999999999999"}, {}), Version(1, 0, 0, {"a"}, {}));
}

// The accented letter is one code point in the first version and a letter plus a combining accent
// in the second. Their bytes differ, so a plain string comparison would call them unequal.
TEST(VersionTest, CanonicallyEquivalentIdentifiersAreEqual) {
  const Version composed(1, 0, 0, {"caf\u00e9"}, {"\u00e9"});
  const Version decomposed(1, 0, 0, {"cafe\u0301"}, {"e\u0301"});
  EXPECT_EQ(composed, decomposed);
  EXPECT_FALSE(composed < decomposed);
  EXPECT_FALSE(decomposed < composed);
}

TEST(VersionTest, IsOutdated) {
  struct Case {
    std::string self, other;
    bool outdated;
  };
  // Any one of three separate tests is enough: a lower major, a minor more than one below, or a
  // lower patch. 1.3.9 against 1.4.0 passes none of them, while 1.5.0 against 1.4.9 is outdated by
  // its patch alone, 0 against 9.
  for (const auto& c : std::vector<Case>{
           {"1.0.0", "2.0.0", true},   // lower major
           {"2.0.0", "1.5.0", true},   // minor more than one below, whatever the major
           {"1.3.9", "1.4.0", false},  // one minor behind is fine
           {"1.3.0", "1.4.1", true},   // lower patch, whatever the minor
           {"1.2.9", "1.4.0", true},
           {"1.4.0", "1.4.0", false},
           {"1.4.0-rc.1", "1.4.0", false},  // identifiers play no part
           {"1.5.0", "1.4.9", true},
           {"0.0.0", "0.0.0", false},
       }) {
    SCOPED_TRACE(c.self + " against " + c.other);
    EXPECT_EQ(v(c.self).isOutdated(v(c.other)), c.outdated);
  }
}

TEST(VersionDeathTest, NegativeComponentsStopTheProcess) {
  // The constructor ends the process, where `fromString` returns nothing for negative text.
  // EXPECT_DEATH runs the statement in a child process and matches the message against its stderr.
  EXPECT_DEATH(Version(0, -1, 0, {}, {}), "must not be negative");
}

}  // namespace
}  // namespace nimbrel

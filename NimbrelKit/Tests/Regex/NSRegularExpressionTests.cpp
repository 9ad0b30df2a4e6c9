/*
 * Checks regular expression matching over UTF-8 text: named groups, byte ranges, options, syntax
 * errors and sharing between threads. Expressions come either from make, which returns a failure
 * for a bad pattern, or from the case-insensitive factory, which ends the process instead.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Regex/NSRegularExpression+Additions.h"

namespace nimbrel {
namespace {

TEST(NSRegularExpressionTest, NamedGroupsAndByteRanges) {
  const NSRegularExpression regex =
      caseInsensitiveRegularExpression(R"((?<word>\w+)-(?<number>\d+)(?<tail>!)?)");
  // The optional tail group counts even when it takes no part in a match.
  EXPECT_EQ(regex.numberOfCaptureGroups(), 3);
  EXPECT_EQ(regex.groupNumber("number"), 2);
  EXPECT_FALSE(regex.groupNumber("missing").has_value());

  // "é" is two bytes: ranges are byte offsets into the UTF-8 text.
  const std::string text = "é caFÉ-42 rest";
  const std::optional<RegexMatch> match = regex.firstMatch(text);
  ASSERT_TRUE(match.has_value());
  // Offset, then length: "é" and the space fill bytes 0 to 2, and "caFÉ-42" takes 5 + 3 = 8 bytes.
  EXPECT_EQ(match->range(), (TextRange{3, 8}));
  EXPECT_EQ(match->group("word"), "caFÉ");
  EXPECT_EQ(match->group("number"), "42");
  EXPECT_FALSE(match->group("tail").has_value());  // took no part
  EXPECT_FALSE(match->group("missing").has_value());
  EXPECT_FALSE(match->group(7).has_value());
}

TEST(NSRegularExpressionTest, OptionsAndNoMatch) {
  const Result<NSRegularExpression> exact = NSRegularExpression::make("^abc$");
  ASSERT_TRUE(exact.ok());
  EXPECT_FALSE(exact->firstMatch("ABC").has_value());
  EXPECT_TRUE(caseInsensitiveRegularExpression("^abc$").firstMatch("ABC").has_value());
  // With this option ^ and $ also match at line breaks, so the "b" in the middle line is found.
  const Result<NSRegularExpression> lines =
      NSRegularExpression::make("^b$", NSRegularExpression::anchorsMatchLines);
  ASSERT_TRUE(lines.ok());
  EXPECT_TRUE(lines->firstMatch("a\nb\nc").has_value());
  // Bad UTF-8 is matched as replacement characters, never read past the end.
  EXPECT_EQ(caseInsensitiveRegularExpression("z").firstMatch("\xff\xfez")->range(),
            (TextRange{2, 1}));
}

TEST(NSRegularExpressionTest, PatternThatDoesNotCompile) {
  const Result<NSRegularExpression> regex = NSRegularExpression::make("(?<name>a");
  ASSERT_FALSE(regex.ok());
  // The general error is narrowed to the syntax error type; a null result would mean another kind
  // of failure.
  const auto* error = regex.error().as<RegexSyntaxError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->pattern(), "(?<name>a");
  EXPECT_EQ(error->icuError(), "U_REGEX_MISMATCHED_PAREN");
}

TEST(NSRegularExpressionDeathTest, CaseInsensitiveFactoryStopsOnABadPattern) {
  // The expected text is itself a regular expression, hence the escaped bracket.
  EXPECT_DEATH(caseInsensitiveRegularExpression("[a-"),
               "Invalid regular expression \\[a-: U_REGEX_");
}

TEST(NSRegularExpressionTest, OneExpressionFromManyThreads) {
  const NSRegularExpression regex = caseInsensitiveRegularExpression(R"((?<n>\d+))");
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the sums are read after the joins, so no lock is
  // needed.
  std::vector<int> sums(4, 0);
  for (std::size_t t = 0; t < sums.size(); ++t) {
    threads.emplace_back([&regex, &sums, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string text = "value " + std::to_string(i);
        const std::optional<RegexMatch> match = regex.firstMatch(text);
        if (match && match->group("n") == std::to_string(i)) ++sums[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int sum : sums) EXPECT_EQ(sum, 500);
}

}  // namespace
}  // namespace nimbrel

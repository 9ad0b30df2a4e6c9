/*
 * Parses public-suffix rules from a small list and asks, for various hosts, how many labels the
 * suffix has and whether a registrable name stands in front of it. Further cases read a text
 * without section markers, load a list from a file, and query the list installed on the system.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/SystemError.h"
#include "LinkDetection/PublicSuffixList.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

// A small list in the file's own format, with both sections.
constexpr const char* kList = R"(// A comment line
// ===BEGIN ICANN DOMAINS===
com
uk
co.uk
  de   trailing words are ignored
*.ck
!www.ck
jp
*.kobe.jp
!city.kobe.jp
рф
a.*.b
// ===END ICANN DOMAINS===
// ===BEGIN PRIVATE DOMAINS===
hosted.com
// ===END PRIVATE DOMAINS===
)";

TEST(PublicSuffixListTest, FindsTheSuffixByTheLongestRuleAndExceptions) {
  const PublicSuffixList list = PublicSuffixList::parse(kList);
  // A host is registrable when it has more labels than its suffix. "a.b.example.co.uk" has five
  // labels and a suffix of two, so it is; "co.uk" has two and two, so it is not. No count at all
  // means that no rule matched or the host has an empty label.
  struct Case {
    std::string host;
    std::optional<std::size_t> suffixLabels;
    bool registrable;
  };
  // An exception beats the wildcard and leaves a suffix one label shorter than itself:
  // "!city.kobe.jp" gives "kobe.jp", 2 labels, while "x.kobe.jp" falls under "*.kobe.jp" with 3.
  const std::vector<Case> cases = {
      {"example.com", 1, true},
      {"com", 1, false},
      {"a.b.example.co.uk", 2, true},
      {"co.uk", 2, false},
      {"Example.CO.UK", 2, true},
      {"example.de", 1, true},
      {"site.hosted.com", 1, true},  // the private section is not read
      {"x.ck", 2, false},            // the wildcard makes x.ck a suffix
      {"y.x.ck", 2, true},
      {"ck", 1, false},
      {"www.ck", 1, true},  // the exception makes www.ck registrable
      {"a.www.ck", 1, true},
      {"shop.city.kobe.jp", 2, true},
      {"x.kobe.jp", 3, false},
      {"example.xn--p1ai", 1, true},  // "рф" kept in its ASCII form
      {"example.notatld", std::nullopt, false},
      {"example..com", std::nullopt, false},
      {"example.com.", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(list.publicSuffixLabelCount(c.host), c.suffixLabels);
    EXPECT_EQ(list.hasRegistrableDomain(c.host), c.registrable);
  }
}

TEST(PublicSuffixListTest, ATextWithoutSectionsIsReadWhole) {
  const PublicSuffixList list = PublicSuffixList::parse("com\n\n// note\r\nnet\r\n");
  // Only com and net count, not the blank line or the comment. That example.net matches shows the
  // carriage return is not kept as part of the rule.
  EXPECT_EQ(list.size(), 2u);
  EXPECT_TRUE(list.hasRegistrableDomain("example.net"));
}

TEST(PublicSuffixListTest, LoadingNamesTheFileThatCannotBeRead) {
  testing::ScratchDirectory directory;
  const auto missing = PublicSuffixList::load(directory.path() / "missing.dat");
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<SystemError>());
  EXPECT_EQ(missing.error().as<SystemError>()->code(), ENOENT);

  const auto loaded = PublicSuffixList::load(directory.write("list.dat", kList));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->hasRegistrableDomain("example.com"));
}

TEST(PublicSuffixListTest, TheSystemListKnowsCommonSuffixes) {
  const PublicSuffixList& list = PublicSuffixList::system();
  // Depends on the machine the test runs on, so an empty list stops the test with a hint instead
  // of failing every lookup below.
  ASSERT_FALSE(list.empty()) << "install the publicsuffix package";
  EXPECT_EQ(list.publicSuffixLabelCount("bbc.co.uk"), 2u);
  EXPECT_TRUE(list.hasRegistrableDomain("example.com"));
  EXPECT_FALSE(list.hasRegistrableDomain("example.notatld"));
}

}  // namespace
}  // namespace nimbrel

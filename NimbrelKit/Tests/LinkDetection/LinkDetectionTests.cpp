#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinkDetection/LinkDetection.h"
#include "LinkDetection/LinkDetector.h"

namespace nimbrel {
namespace {

struct ExpectedLink {
  std::string text;  // the part of the input the link covers
  std::string url;
};

struct Case {
  std::string input;
  std::vector<ExpectedLink> links;
};

// Runs against the public-suffix list the system ships.
TEST(LinkDetectorTest, FindsSchemeURLsWWWHostsAndBareDomainsWithKnownSuffixes) {
  const std::vector<Case> cases = {
      // Scheme URLs.
      {"https://example.com", {{"https://example.com", "https://example.com"}}},
      {"go to https://example.com/a/b?q=1&r=2#top now",
       {{"https://example.com/a/b?q=1&r=2#top", "https://example.com/a/b?q=1&r=2#top"}}},
      {"ftp://files.example.org/pub and app://open/thing",
       {{"ftp://files.example.org/pub", "ftp://files.example.org/pub"},
        {"app://open/thing", "app://open/thing"}}},
      {"HTTPS://EXAMPLE.COM:8443/x",
       {{"HTTPS://EXAMPLE.COM:8443/x", "HTTPS://EXAMPLE.COM:8443/x"}}},
      {"https:// nothing", {}},
      {"mailto:someone", {}},
      // www. hosts.
      {"www.example.com", {{"www.example.com", "http://www.example.com"}}},
      {"see WWW.Example.co.uk/page.",
       {{"WWW.Example.co.uk/page", "http://WWW.Example.co.uk/page"}}},
      {"www.example.notatld", {{"www.example.notatld", "http://www.example.notatld"}}},
      {"www.example alone", {}},
      // Bare domains: known suffixes only, a label in front of the suffix.
      {"example.com", {{"example.com", "http://example.com"}}},
      {"news.example.co.uk:8080/a?b=c",
       {{"news.example.co.uk:8080/a?b=c", "http://news.example.co.uk:8080/a?b=c"}}},
      {"shop.example.de and shop.example.notatld", {{"shop.example.de", "http://shop.example.de"}}},
      {"co.uk is a suffix, not a site", {}},
      {"version 1.2.3 and file.txtx", {}},
      {"under a wildcard: x.bd is a suffix, y.x.bd is not", {{"y.x.bd", "http://y.x.bd"}}},
      // Trailing punctuation and brackets.
      {"(see https://example.com/a_(b)).",
       {{"https://example.com/a_(b)", "https://example.com/a_(b)"}}},
      {"Links: example.com, example.org; https://example.net/x?!",
       {{"example.com", "http://example.com"},
        {"example.org", "http://example.org"},
        {"https://example.net/x", "https://example.net/x"}}},
      {"((https://example.com/a_(b)))",
       {{"https://example.com/a_(b)", "https://example.com/a_(b)"}}},
      {"[example.com/x])", {{"example.com/x", "http://example.com/x"}}},
      {"\"https://example.com/q\"", {{"https://example.com/q", "https://example.com/q"}}},
      {"<https://example.com/angle>", {{"https://example.com/angle", "https://example.com/angle"}}},
      // E-mail-like text is not a link, nor is its domain.
      {"write to jane.doe@example.com today", {}},
      {"user@www.example.com", {}},
      // Text that only looks like a link: a stray "%" is no URL, and nothing
      // inside the refused text is tried again.
      {"https://bad%zz/(example.com then example.org", {{"example.org", "http://example.org"}}},
      // Host names longer than the name system allows.
      {std::string(64, 'a') + ".com " + std::string(63, 'b') + ".com",
       {{std::string(63, 'b') + ".com", "http://" + std::string(63, 'b') + ".com"}}},
      {std::string(250, 'a') + ".com", {}},
      // Text without links.
      {"", {}},
      {"nothing to see here.", {}},
      {"a.b-c_d e-.com -x.com", {}},
      // Non-ASCII text around links; a link stops at the first non-ASCII
      // character, and a host glued to letters is part of a word.
      {"Café: https://example.fr/menu — voilà",
       {{"https://example.fr/menu", "https://example.fr/menu"}}},
      {"«example.org»", {{"example.org", "http://example.org"}}},
      {"访问https://example.cn/路径", {{"https://example.cn/", "https://example.cn/"}}},
      {"Привет, www.example.ru!", {{"www.example.ru", "http://www.example.ru"}}},
      {"naïve.com and example.comé", {}},
      {"xn--80ak6aa92e.com and пример.рф", {{"xn--80ak6aa92e.com", "http://xn--80ak6aa92e.com"}}},
  };
  const LinkDetector& detector = LinkDetector::shared();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::vector<DetectedLink> found = detector.matches(c.input);
    ASSERT_EQ(found.size(), c.links.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(c.input.substr(found[i].range.location, found[i].range.length), c.links[i].text);
      EXPECT_EQ(found[i].url.absoluteString(), c.links[i].url);
    }
  }
}

TEST(LinkDetectionTest, IsLinkWantsTheWholeTextAsOneLink) {
  struct WholeCase {
    std::string text;
    bool isLink;
    bool containsLink;
  };
  const std::vector<WholeCase> cases = {
      {"https://example.com/a", true, true},
      {"see https://example.com/a", false, true},
      {"https://example.com/a https://example.org", false, true},
      {"https://example.com/a.", false, true},
      {"example.com", false, true},  // detected as http://example.com
      {"http://example.com", true, true},
      {"no links", false, false},
      {"", false, false},
  };
  for (const WholeCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LinkDetection::isLink(c.text), c.isLink);
    EXPECT_EQ(LinkDetection::containsLink(c.text), c.containsLink);
  }
  const std::vector<URL> links = LinkDetection::detectLinks("a.example.com then https://b.example");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].absoluteString(), "http://a.example.com");
  EXPECT_EQ(links[1].absoluteString(), "https://b.example");
}

// Long runs of what links are made of: the answers stay right (and the scan
// linear, which the benchmark watches).
TEST(LinkDetectorTest, LongRunsOfLinkCharacters) {
  std::string dotted;
  for (int i = 0; i < 100000; ++i) dotted += "a.";
  EXPECT_TRUE(LinkDetector::shared().matches(dotted + "com").empty());
  std::string schemes;
  for (int i = 0; i < 100000; ++i) schemes += "a://(b.com/";
  const auto found = LinkDetector::shared().matches(schemes + "%zz example.com");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].url.absoluteString(), "http://example.com");
}

}  // namespace
}  // namespace nimbrel

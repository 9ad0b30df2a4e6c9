/*
 * Checks percent-encoding and the splitting and rebuilding of URLs from their parts. Parts are
 * held in encoded form while query items are decoded, so the tests go both ways and compare the
 * resulting text. Parts that would read back as something else must yield no URL.
 */
#include <gtest/gtest.h>

#include "URL/PercentEncoding.h"
#include "URL/URLComponents.h"

namespace nimbrel {
namespace {

using Items = std::vector<URLQueryItem>;

TEST(PercentEncodingTest, EncodesOutsideTheSetAndDecodesBack) {
  EXPECT_EQ(percentEncoded("a b/c?d#e%", URLCharacterSet::urlQueryAllowed()), "a%20b/c?d%23e%25");
  // A question mark would end the path, so it is escaped here but left alone in a query.
  EXPECT_EQ(percentEncoded("a b/c?d", URLCharacterSet::urlPathAllowed()), "a%20b/c%3Fd");
  EXPECT_EQ(percentEncoded("\xC3\xA9", URLCharacterSet::urlQueryAllowed()), "%C3%A9");
  EXPECT_EQ(removingPercentEncoding("a%20b%C3%a9"), "a b\xC3\xA9");
  EXPECT_EQ(removingPercentEncoding("100%"), std::nullopt);
  EXPECT_EQ(removingPercentEncoding("%4"), std::nullopt);
  EXPECT_EQ(removingPercentEncoding("%zz"), std::nullopt);
  EXPECT_EQ(removingPercentEncoding("%FF"), std::nullopt);  // not UTF-8
  // The byte decoder is lenient: it decodes %FF without requiring UTF-8 and keeps malformed
  // escapes as they are.
  EXPECT_EQ(percentDecodedBytes("%FF%zz%"), "\xFF%zz%");
}

TEST(URLComponentsTest, SplitsTheQueryIntoDecodedItems) {
  struct Case {
    std::string text;
    std::optional<Items> items;
  };
  // No question mark gives no list, while a bare one gives an empty list. Likewise "flag" has no
  // value and "empty=" an empty one. Only the first equals sign splits an item, and a plus stays a
  // plus.
  const std::vector<Case> cases = {
      {"https://h/p", std::nullopt},
      {"https://h/p?", Items{}},
      {"https://h/p?a=1&b=x%20y&flag&empty=&a=2",
       Items{{"a", "1"}, {"b", "x y"}, {"flag", {}}, {"empty", ""}, {"a", "2"}}},
      {"https://h/p?eq=a=b&plus=a+b", Items{{"eq", "a=b"}, {"plus", "a+b"}}},
      {"https://h/p?a&&b", Items{{"a", {}}, {"", {}}, {"b", {}}}},
      {"https://h/p?bad=%FF#frag", Items{{"bad", "%FF"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(URLComponents::parse(c.text).value().queryItems(), c.items);
  }
}

TEST(URLComponentsTest, QueryItemsRoundTripThroughEncoding) {
  auto components = URLComponents::parse("https://h/p?old=1#frag").value();
  const Items items = {{"name with space", "a&b=c+d#e%f/g?h:i"}, {"flag", {}}, {"é", "ü"}};
  components.setQueryItems(items);
  // Inside an item &, = and + are escaped, since they carry meaning in a query; / ? and : pass
  // through. The fragment is untouched.
  EXPECT_EQ(components.string(),
            "https://h/p?name%20with%20space=a%26b%3Dc%2Bd%23e%25f/g?h:i&flag&%C3%A9=%C3%BC#frag");
  const auto url = components.url().value();
  EXPECT_EQ(URLComponents(url).queryItems(), items);

  // Setting no items removes the question mark too.
  components.setQueryItems(std::nullopt);
  EXPECT_EQ(components.string(), "https://h/p#frag");
}

TEST(URLComponentsTest, KeepsEveryPartAsWritten) {
  const char* text = "https://us%40er:p%3Aw@[fe80::1]:8080/a%2Fb;c?q=%20#f%20";
  const auto components = URLComponents::parse(text).value();
  EXPECT_EQ(components.scheme, "https");
  EXPECT_EQ(components.percentEncodedUser, "us%40er");
  EXPECT_EQ(components.percentEncodedPassword, "p%3Aw");
  // The brackets are dropped from the host, and string() must put them back around the IPv6
  // address.
  EXPECT_EQ(components.percentEncodedHost, "fe80::1");
  EXPECT_EQ(components.port, 8080);
  EXPECT_EQ(components.percentEncodedPath, "/a%2Fb;c");
  EXPECT_EQ(components.string(), text);
}

TEST(URLComponentsTest, RefusesPartsThatWouldChangeMeaning) {
  URLComponents glued;
  glued.scheme = "https";
  glued.percentEncodedHost = "h";
  // Joined to the host, this would read as "hrelative".
  glued.percentEncodedPath = "relative";
  EXPECT_EQ(glued.string(), std::nullopt);

  URLComponents slashes;
  // A leading double slash would be parsed as the start of a host.
  slashes.percentEncodedPath = "//not-a-host";
  EXPECT_EQ(slashes.url(), std::nullopt);

  URLComponents colon;
  // Without a scheme, the text before the colon would be taken for one.
  colon.percentEncodedPath = "a:b";
  EXPECT_EQ(colon.url(), std::nullopt);

  URLComponents unencoded;
  unencoded.scheme = "https";
  unencoded.percentEncodedHost = "h";
  unencoded.percentEncodedPath = "/a b";
  EXPECT_EQ(unencoded.url(), std::nullopt);
}

}  // namespace
}  // namespace nimbrel

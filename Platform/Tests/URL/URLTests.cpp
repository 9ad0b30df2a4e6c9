/*
 * Pins down how URL splits text into parts, which text it refuses and what comes back after its
 * path is edited. Two views of a URL are held against each other: path() and the component
 * accessors give percent-decoded text, while absoluteString() gives the encoded form. The
 * table-driven tests trace the text of the current row, so a failure names its input. Edits are
 * made on const values and return new URLs, which is why they can be chained.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "URL/URL.h"

namespace nimbrel {
namespace {

TEST(URLTest, ParsesEveryPartOfAbsoluteAndRelativeReferences) {
  struct Case {
    std::string text;
    std::optional<std::string> scheme, user, password, host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query, fragment;
  };
  const std::vector<Case> cases = {
      {"https://user:pw@example.com:8443/a/b%20c.txt?x=1&y#top", "https", "user", "pw",
       "example.com", 8443, "/a/b c.txt", "x=1&y", "top"},
      {"https://example.com", "https", {}, {}, "example.com", {}, "", {}, {}},
      {"https://example.com/dir/", "https", {}, {}, "example.com", {}, "/dir", {}, {}},
      {"http://[::1]:80/", "http", {}, {}, "::1", 80, "/", {}, {}},
      {"file:///tmp/a%23b", "file", {}, {}, "", {}, "/tmp/a#b", {}, {}},
      {"mailto:someone@example.com", "mailto", {}, {}, {}, {}, "someone@example.com", {}, {}},
      {"www.example.com", {}, {}, {}, {}, {}, "www.example.com", {}, {}},
      {"../up?", {}, {}, {}, {}, {}, "../up", "", {}},
      {"//host/only#", {}, {}, {}, "host", {}, "/only", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = URL::parse(c.text);
    // Ends the whole test on failure, because the lines below dereference the result.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->user(), c.user);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    // The decoded path drops a trailing slash unless it is the root: "/dir/" reads as "/dir" and
    // "/" stays "/", though absoluteString() above still has the slash.
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
  }
}

TEST(URLTest, RejectsTextThatIsNotAURL) {
  // "50%" ends before its two hex digits, "%zz" has digits that are not hex, and the bracketed
  // host is never closed. Raw non-ASCII bytes, spaces and line breaks are refused too, not encoded
  // on the caller's behalf.
  for (const char* text : {"", "has space", "http://exa mple.com", "50%", "bad%zzescape",
                           "http://[::1/", "caf\xC3\xA9", "a\nb"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(URL::parse(text).has_value());
  }
}

TEST(URLTest, PathComponentsAndExtension) {
  struct Case {
    std::string text;
    std::vector<std::string> components;
    std::string last, extension;
  };
  // The extension is what follows the last dot, so "archive.tar.gz" gives "gz". A name whose only
  // dot is its first or last character has none. Dots in the query do not count.
  const std::vector<Case> cases = {
      {"file:///a/b/report.pdf", {"/", "a", "b", "report.pdf"}, "report.pdf", "pdf"},
      {"https://h/archive.tar.gz", {"/", "archive.tar.gz"}, "archive.tar.gz", "gz"},
      {"https://h/dir/", {"/", "dir"}, "dir", ""},
      {"file:///home/.profile", {"/", "home", ".profile"}, ".profile", ""},
      {"file:///x/trailing.", {"/", "x", "trailing."}, "trailing.", ""},
      {"https://h", {}, "", ""},
      {"https://h/", {"/"}, "/", ""},
      {"https://h/my%20file.txt?q=a.b", {"/", "my file.txt"}, "my file.txt", "txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = URL::parse(c.text).value();
    EXPECT_EQ(url.pathComponents(), c.components);
    EXPECT_EQ(url.lastPathComponent(), c.last);
    EXPECT_EQ(url.pathExtension(), c.extension);
  }
}

TEST(URLTest, PathEditsKeepTheOtherParts) {
  const auto url = URL::parse("https://h/a/b.txt?q=1#f").value();
  // The slash after "a" stays, so a component appended later lands inside that directory.
  EXPECT_EQ(url.deletingLastPathComponent().absoluteString(), "https://h/a/?q=1#f");
  EXPECT_EQ(url.deletingPathExtension().absoluteString(), "https://h/a/b?q=1#f");
  EXPECT_EQ(url.appendingPathExtension("gz").absoluteString(), "https://h/a/b.txt.gz?q=1#f");
  // "?" and "#" inside a component must be escaped; left raw, they would start a query or
  // fragment.
  EXPECT_EQ(url.deletingLastPathComponent().appendingPathComponent("c d?#.txt").absoluteString(),
            "https://h/a/c%20d%3F%23.txt?q=1#f");
}

TEST(URLTest, PathEditsAtTheEdges) {
  struct Case {
    std::string text;
    std::string deletingLast, appendingX;
  };
  // Deleting at the root changes nothing, a lone relative name leaves "./", and "../" climbs one
  // more level to "../../" since there is no name to remove.
  const std::vector<Case> cases = {
      {"https://h", "https://h", "https://h/x"},
      {"https://h/", "https://h/", "https://h/x"},
      {"https://h/dir/", "https://h/", "https://h/dir/x"},
      {"file:///a", "file:///", "file:///a/x"},
      {"report.pdf", "./", "report.pdf/x"},
      {"a/b", "a/", "a/b/x"},
      {"../", "../../", "../x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = URL::parse(c.text).value();
    EXPECT_EQ(url.deletingLastPathComponent().absoluteString(), c.deletingLast);
    EXPECT_EQ(url.appendingPathComponent("x").absoluteString(), c.appendingX);
  }
  // A component that would read as a scheme stays a path.
  EXPECT_EQ(URL::parse("./").value().appendingPathComponent("a:b").absoluteString(), "./a:b");
  // Deleting "x" leaves "./", and that prefix must survive the append: a bare "a:b" would parse
  // with the scheme "a".
  EXPECT_EQ(
      URL::parse("x").value().deletingLastPathComponent().appendingPathComponent("a:b").path(),
      "./a:b");
}

TEST(URLTest, FileURLsEncodeThePathAndDecodeItBack) {
  // The argument is a literal file path, not URL text, so its "%" becomes "%25" and is not taken
  // for an escape.
  const auto url = URL::fileURL("/tmp/a b/c#d?e%f.txt");
  EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20b/c%23d%3Fe%25f.txt");
  EXPECT_TRUE(url.isFileURL());
  EXPECT_EQ(url.path(), "/tmp/a b/c#d?e%f.txt");
  EXPECT_EQ(url.lastPathComponent(), "c#d?e%f.txt");
  EXPECT_FALSE(url.query().has_value());

  EXPECT_EQ(URL::fileURL("/tmp/dir", true).absoluteString(), "file:///tmp/dir/");
  const auto relative = URL::fileURL("relative.txt");
  // A relative path is made absolute; only its first character and last component are checked, as
  // the rest is not fixed here.
  EXPECT_EQ(relative.path().front(), '/');
  EXPECT_EQ(relative.lastPathComponent(), "relative.txt");
  EXPECT_FALSE(URL::parse("https://h/x").value().isFileURL());
  // The scheme matches whatever its letter case.
  EXPECT_TRUE(URL::parse("FILE:///x").value().isFileURL());
}

}  // namespace
}  // namespace nimbrel

/*
 * Checks the URL helpers by comparing their results with exact text: building and reading queries,
 * adding a scheme, finding content types, formatting sizes, renaming files and copying them. The
 * string helpers work on URLs alone, while the size and copy tests first write real files into a
 * scratch directory and turn their paths into file URLs. Code that puts the time into a name takes
 * a clock argument, so a fixed clock makes those names predictable. The copy tests share a fixture
 * that supplies both the directory and the clock.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Extensions/URL+Additions.h"
#include "Foundation/SystemError.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using namespace url_literals;
using testing::readFile;
using testing::ScratchDirectory;

TEST(URLAdditionsTest, LiteralParsesAndStopsOnInvalidText) {
  // The death check runs its statement in a child process, so the stop does not end the test run,
  // and it matches the message against the child's error output.
  EXPECT_EQ("https://example.com/x"_url.host(), "example.com");
  EXPECT_DEATH(urlLiteral("not a url"), "Invalid URL literal: not a url");
}

TEST(URLAdditionsTest, AppendingQueryParamsReplacesTheQuery) {
  const URL url = "https://example.com/path?old=1#frag"_url;
  // No parameters means no change: the URL keeps "old=1" rather than losing its query.
  EXPECT_EQ(appendingQueryParams(url, {}), url);

  // With at least one parameter the old query goes completely, so "old=1" is not merged with
  // "ref=app", and the fragment stays behind the new query.
  const auto single = appendingQueryParams(url, Dictionary{{"ref", "app"}});
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->absoluteString(), "https://example.com/path?ref=app#frag");

  const Dictionary params{{"text", "a b&c=d+e"},
                          {"count", 3},
                          {"ratio", 0.5},
                          {"on", true},
                          {"redirect", "https://x.io/a?b"}};
  const auto many = appendingQueryParams("https://example.com"_url, params);
  ASSERT_TRUE(many.has_value());
  // Inside a value the space, "&", "=" and "+" are escaped, because they could be read as
  // separators or as a space. The ":", "/" and "?" of the redirect stay, since a query may hold
  // them as they are. Pairs come out in the order in which the dictionary lists them.
  EXPECT_EQ(many->absoluteString(),
            "https://example.com?text=a%20b%26c%3Dd%2Be&count=3&ratio=0.5&on=true"
            "&redirect=https://x.io/a?b");
  // Reading an item undoes the escaping, so the value equals the text first passed in.
  EXPECT_EQ(queryItem(*many, "text")->value, "a b&c=d+e");
  EXPECT_EQ(queryItem(*many, "redirect")->value, "https://x.io/a?b");
}

TEST(URLAdditionsTest, QueryItemLookup) {
  // Names match by exact case, and the first of several equal names wins: "a" gives 1, not 3, and
  // "A" gives 2. A name without "=" is still an item but has no value, which differs from a
  // missing item.
  const URL url = "https://h/?a=1&A=2&a=3&flag"_url;
  EXPECT_EQ(queryItems(url).size(), 4u);
  EXPECT_EQ(queryItem(url, "a"), (URLQueryItem{"a", "1"}));
  EXPECT_EQ(queryItem(url, "A"), (URLQueryItem{"A", "2"}));
  EXPECT_EQ(queryItem(url, "flag"), (URLQueryItem{"flag", std::nullopt}));
  EXPECT_EQ(queryItem(url, "missing"), std::nullopt);
  EXPECT_TRUE(queryItems("https://h/"_url).empty());
}

TEST(URLAdditionsTest, OpenURLAddsHttpOnlyWithoutAScheme) {
  struct Case {
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"example.com", "http://example.com"},
      {"www.example.com/path?q=1", "http://www.example.com/path?q=1"},
      {"https://example.com", "https://example.com"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"custom-app://open", "custom-app://open"},
      {"localhost:3000/x", "localhost:3000/x"},  // "localhost" reads as a scheme
  };
  // The rows share one assertion, so the trace adds the row's text to a failure message to show
  // which one broke.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(openURL(urlLiteral(c.text)).absoluteString(), c.expected);
  }
}

TEST(URLAdditionsTest, ContentTypeOfThePathExtension) {
  struct Case {
    std::string text;
    std::optional<std::string> type;
    bool image;
  };
  // The type depends on the extension of the path alone. Case does not matter, a query after it is
  // ignored, and the file need not exist. A missing or unknown extension gives no type, and such a
  // URL is not an image.
  const std::vector<Case> cases = {
      {"file:///tmp/photo.png", "image/png", true},
      {"https://h/photo.JPG?size=2", "image/jpeg", true},
      {"https://h/drawing.svg", "image/svg+xml", true},
      {"file:///tmp/doc.pdf", "application/pdf", false},
      {"file:///tmp/notes.txt", "text/plain", false},
      {"file:///tmp/no-extension", std::nullopt, false},
      {"file:///tmp/unknown.zzqqx", std::nullopt, false},
      {"https://h/", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const URL url = urlLiteral(c.text);
    EXPECT_EQ(uti(url), c.type);
    EXPECT_EQ(isImageURL(url), c.image);
  }
}

TEST(URLAdditionsTest, FormattedFileByteCount) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  // Units step by 1000, and KB shows no decimals, MB up to one and GB up to two, with trailing
  // zeros dropped. Rounding can carry into the next unit: 999,499 bytes are 999.499 KB and show as
  // 999 KB, but 999,999 would round to 1000 KB and so show as 1 MB.
  const std::vector<Case> cases = {
      {0, "Zero KB"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1000, "1 KB"},
      {1499, "1 KB"},
      {1500, "2 KB"},
      {999'499, "999 KB"},
      {999'999, "1 MB"},
      {1'000'000, "1 MB"},
      {1'500'000, "1.5 MB"},
      {12'345'678, "12.3 MB"},
      {1'234'567'890, "1.23 GB"},
      {2'000'000'000'000, "2 TB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(formattedFileByteCount(c.bytes), c.text);
  }
}

TEST(URLAdditionsTest, FileSizeFormattedReadsRegularFilesOnly) {
  ScratchDirectory directory;
  // 1500 bytes are 1.5 KB, which rounds up to 2 KB.
  const std::string path = directory.write("data.bin", std::string(1500, 'x'));
  EXPECT_EQ(fileSizeFormatted(URL::fileURL(path)), "2 KB");
  EXPECT_EQ(fileSizeFormatted(URL::fileURL(directory.write("empty", ""))), "Zero KB");
  EXPECT_EQ(fileSizeFormatted(URL::fileURL(directory.file("missing"))), std::nullopt);
  // A directory exists but has no size to report here, so it gives no value, just like a missing
  // file or a URL that is not a file URL.
  EXPECT_EQ(fileSizeFormatted(URL::fileURL(directory.path().string(), true)), std::nullopt);
  EXPECT_EQ(fileSizeFormatted("https://h/data.bin"_url), std::nullopt);
}

TEST(URLAdditionsTest, FilenameSuffixes) {
  // The fraction .25 is exact in binary floating point, so the printed time has no stray digits.
  const FixedClock clock(Date{1702714123.25});
  struct Case {
    std::string text, timestamped;
  };
  // The suffix goes before the last extension only, so "archive.tar.gz" keeps ".tar" in front of
  // it. A leading dot starts a hidden name, not an extension, so ".profile" gets the suffix at its
  // end. Percent escapes and the query survive the renaming.
  const std::vector<Case> cases = {
      {"file:///docs/report.pdf", "file:///docs/report-1702714123.25.pdf"},
      {"file:///docs/README", "file:///docs/README-1702714123.25"},
      {"file:///docs/archive.tar.gz", "file:///docs/archive.tar-1702714123.25.gz"},
      {"file:///docs/.profile", "file:///docs/.profile-1702714123.25"},
      {"file:///docs/my%20file.txt", "file:///docs/my%20file-1702714123.25.txt"},
      {"https://h/a/b.png?x=1", "https://h/a/b-1702714123.25.png?x=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(timestamped(urlLiteral(c.text), clock).absoluteString(), c.timestamped);
  }
  // A whole second still prints with ".0", so the name keeps the same form as one with a fraction.
  EXPECT_EQ(timestamped("file:///r.pdf"_url, FixedClock(Date{1702714123.0})).lastPathComponent(),
            "r-1702714123.0.pdf");

  // The suffix comes from a callback, and the counter shows that it runs exactly once per call. A
  // second run could give another value, for instance if it read a clock.
  int calls = 0;
  const URL suffixed = appendingFilenameSuffix("file:///d/a.txt"_url, [&] {
    ++calls;
    return std::string("-copy");
  });
  EXPECT_EQ(suffixed.absoluteString(), "file:///d/a-copy.txt");
  EXPECT_EQ(calls, 1);

  // The hash covers the URL's text and not the file's contents, so no file has to exist at this
  // path.
  const auto hashedURL = hashed("file:///d/a.txt"_url);
  ASSERT_TRUE(hashedURL.has_value());
  // The digest is the SHA-256 of the text "file:///d/a.txt".
  EXPECT_EQ(hashedURL->absoluteString(),
            "file:///d/a-20c964c83ddea2e06af48c7f3ee689c4fc6e159ae7881dc4035effe706a47660.txt");
}

// Supplies a scratch directory and a clock stopped at 1700000000.5. GoogleTest builds a new
// fixture object for each test, so files written by one test are not in the way of the next.
class CopySafelyTest : public ::testing::Test {
 protected:
  ScratchDirectory directory;
  FixedClock clock{Date{1700000000.5}};
};

TEST_F(CopySafelyTest, CopiesWhenNothingIsThere) {
  const URL source = URL::fileURL(directory.write("source.txt", "contents"));
  // The mode is set explicitly because a newly created file often gets 0644, which would hide a
  // copy that failed to carry the permissions over.
  chmod(source.path().c_str(), 0640);
  const URL destination = URL::fileURL(directory.file("copy.txt"));
  const auto copied = copySafelyIfNeeded(source, destination, clock);
  ASSERT_TRUE(copied.ok()) << copied.error().description();
  EXPECT_EQ(*copied, destination);
  EXPECT_EQ(readFile(destination.path()), "contents");
  struct stat info {};
  ASSERT_EQ(stat(destination.path().c_str(), &info), 0);
  // The mask drops the file type bits that stat reports together with the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(CopySafelyTest, IdenticalFileIsLeftAlone) {
  const URL source = URL::fileURL(directory.write("source.txt", "same"));
  const URL destination = URL::fileURL(directory.write("existing.txt", "same"));
  // The time is taken before the call, so an unchanged value afterwards shows that the identical
  // file was not written again.
  const auto before = std::filesystem::last_write_time(destination.path());
  const auto copied = copySafelyIfNeeded(source, destination, clock);
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(*copied, destination);
  EXPECT_EQ(std::filesystem::last_write_time(destination.path()), before);
  // Two entries, the source and the existing file, mean that no timestamped copy was added either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 2);
}

TEST_F(CopySafelyTest, DifferentFileGoesToTheTimestampedName) {
  const URL source = URL::fileURL(directory.write("source.txt", "new"));
  const URL destination = URL::fileURL(directory.write("existing.txt", "old"));
  const auto copied = copySafelyIfNeeded(source, destination, clock);
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(copied->lastPathComponent(), "existing-1700000000.5.txt");
  EXPECT_EQ(readFile(copied->path()), "new");
  EXPECT_EQ(readFile(destination.path()), "old");

  // A directory in the way is an item too.
  std::filesystem::create_directory(directory.file("folder.txt"));
  const auto besideFolder =
      copySafelyIfNeeded(source, URL::fileURL(directory.file("folder.txt")), clock);
  ASSERT_TRUE(besideFolder.ok());
  EXPECT_EQ(besideFolder->lastPathComponent(), "folder-1700000000.5.txt");
}

TEST_F(CopySafelyTest, NeverOverwritesAndReportsTheSystemError) {
  const URL source = URL::fileURL(directory.write("source.txt", "new"));
  const URL destination = URL::fileURL(directory.write("existing.txt", "old"));
  // Takes the fallback name as well, so neither the wanted name nor the timestamped one is free.
  // The copy then fails with EEXIST instead of trying further names.
  directory.write("existing-1700000000.5.txt", "also taken");
  const auto taken = copySafelyIfNeeded(source, destination, clock);
  ASSERT_FALSE(taken.ok());
  ASSERT_TRUE(taken.error().is<SystemError>());
  EXPECT_EQ(taken.error().as<SystemError>()->errnoValue(), EEXIST);
  EXPECT_EQ(readFile(directory.file("existing-1700000000.5.txt")), "also taken");

  const auto missing = copySafelyIfNeeded(URL::fileURL(directory.file("missing")),
                                          URL::fileURL(directory.file("x")), clock);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().as<SystemError>()->errnoValue(), ENOENT);

  // A directory as the source is refused with EISDIR, and nothing may be left at the destination.
  const auto fromDirectory = copySafelyIfNeeded(URL::fileURL(directory.path().string(), true),
                                                URL::fileURL(directory.file("y")), clock);
  ASSERT_FALSE(fromDirectory.ok());
  EXPECT_EQ(fromDirectory.error().as<SystemError>()->errnoValue(), EISDIR);
  EXPECT_FALSE(std::filesystem::exists(directory.file("y")));

  // A source that is not a file URL gives EINVAL, reported as a system error like the other
  // failures.
  const auto notFile = copySafelyIfNeeded("https://h/a.txt"_url, destination, clock);
  ASSERT_FALSE(notFile.ok());
  EXPECT_EQ(notFile.error().as<SystemError>()->errnoValue(), EINVAL);
}

}  // namespace
}  // namespace nimbrel

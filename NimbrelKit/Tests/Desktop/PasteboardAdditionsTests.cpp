/*
 * Checks which types, and in which order, end up on a pasteboard when text, URLs, images or a curl
 * command are copied. Most tests use a local Pasteboard; the curl test goes through the
 * process-wide one with no desktop session, then looks in the recorded logs for its warning. When
 * a bundle identifier is given, a source mark follows the content; without one, no mark is
 * written.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Desktop/CopyableToClipboard.h"
#include "Desktop/NSPasteboard+Additions.h"
#include "Desktop/URLRequest+Pasteboard.h"
#include "LogTestSupport/RecordEveryLogger.h"
#include "TestSupport/ScopedEnvironment.h"

namespace nimbrel {
namespace {

// Exists for its side effect: initialising it before main() sets up the recording that the curl
// test reads later.
[[maybe_unused]] const bool kRecording = testing::recordEveryLogger();
std::shared_ptr<testing::RecordingHandler> recorder() { return testing::everyLoggerRecorder(); }

std::vector<PasteboardType> types(std::initializer_list<std::string_view> names) {
  return std::vector<PasteboardType>(names.begin(), names.end());
}

TEST(PasteboardAdditionsTest, WritesAndMarks) {
  const std::optional<std::string> noIdentifier;
  const std::optional<std::string> identifier = "dev.nimbrel.Nimbrel";
  struct Case {
    const char* name;
    std::function<void(Pasteboard&)> act;
    std::vector<PasteboardType> expectedTypes;
  };
  // The lambdas hold the two identifiers by reference, so those must be declared before this table
  // and outlive it.
  const std::vector<Case> cases = {
      {"text without a bundle identifier: the plain string only",
       [&](Pasteboard& board) { ClipboardText("hi").copyToClipboard(board, noIdentifier); },
       types({kPasteboardTypeString})},
      {"text with a bundle identifier: and the source mark",
       [&](Pasteboard& board) { ClipboardText("hi").copyToClipboard(board, identifier); },
       types({kPasteboardTypeString, kPasteboardTypeSource})},
      {"with() writing nothing: the source mark only",
       [&](Pasteboard& board) {
         // Even an empty write gets the mark, so the mark comes from with() and not from the
         // callback.
         with(
             board, [](Pasteboard&) {}, identifier);
       },
       types({kPasteboardTypeSource})},
      {"a file URL: as URL, file URL and text",
       [&](Pasteboard& board) {
         // One file URL yields three types, so a reader can take it as a link, a file or plain
         // text.
         ClipboardURL(URL::fileURL("/tmp/a b")).copyToClipboard(board, noIdentifier);
       },
       types({kPasteboardTypeURL, kPasteboardTypeFileURL, kPasteboardTypeString})},
      {"an image: its PNG",
       [&](Pasteboard& board) {
         PasteboardImage(Data{0x89, 'P'}).copyToClipboard(board, identifier);
       },
       types({kPasteboardTypePNG, kPasteboardTypeSource})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pasteboard pasteboard;
    // Puts a foreign type on the board first. The type lists are compared whole, so a copy that
    // failed to clear the old contents would leave this one behind and fail.
    pasteboard.setString("left over", "org.example.old");
    c.act(pasteboard);
    EXPECT_EQ(pasteboard.types(), c.expectedTypes);
  }
}

TEST(PasteboardAdditionsTest, TheSourceMarkCarriesTheIdentifier) {
  Pasteboard pasteboard;
  ClipboardText("hi").copyToClipboard(pasteboard, "dev.example.App");
  EXPECT_EQ(pasteboard.string(kPasteboardTypeSource), "dev.example.App");
  EXPECT_EQ(pasteboard.string(kPasteboardTypeString), "hi");
}

// With several file URLs the last one wins, and a web URL does not count as a file.
TEST(PasteboardAdditionsTest, FileURLReadsTheLastFileURL) {
  struct Case {
    const char* name;
    std::vector<URL> urls;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"two file URLs: the second",
       {URL::fileURL("/tmp/first.txt"), URL::fileURL("/tmp/second.txt")},
       "file:///tmp/second.txt"},
      {"a web link only: nothing", {*URL::parse("https://example.com/a.txt")}, std::nullopt},
      {"nothing: nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pasteboard pasteboard;
    std::vector<PasteboardItem> items;
    // Each URL becomes its own item, so the two-file case really has two items to choose from.
    for (const auto& url : c.urls) items.push_back(pasteboardItem(url));
    pasteboard.writeItems(items);
    auto found = fileURL(pasteboard);
    // Compares as optional text, so that "nothing found" and a wrong URL both show up as plain
    // values.
    EXPECT_EQ(found ? std::optional(found->absoluteString()) : std::nullopt, c.expected);
  }
}

TEST(PasteboardAdditionsTest, CopyCURLPutsTheCommandOnTheGeneralPasteboard) {
  // No session: the general pasteboard stays inside this process.
  testing::ScopedEnvironment noSession;
  noSession.unset("DISPLAY").unset("WAYLAND_DISPLAY");
  URLRequest request(*URL::parse("https://example.com/a?b=1"));
  // The command must be readable inside the process even with no desktop to reach, and the reason
  // is kept in desktopProblem().
  copyCURLToClipboard(request);
  EXPECT_EQ(generalPasteboard().string(kPasteboardTypeString),
            "curl --location 'https://example.com/a?b=1'");
  EXPECT_TRUE(generalPasteboard().desktopProblem().has_value());

  // The log says once that other programs do not see the copies.
  copyCURLToClipboard(request);
  // Counts over the whole recording after two copies: a warning per copy would give 2, and a
  // silent failure 0.
  std::size_t told = 0;
  for (const auto& record : recorder()->records()) {
    if (record.message.starts_with("Desktop clipboard unreachable")) ++told;
  }
  EXPECT_EQ(told, 1u);
}

}  // namespace
}  // namespace nimbrel

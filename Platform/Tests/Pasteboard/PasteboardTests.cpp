/*
 * Covers the choice of a single desktop form from pasteboard items, and the pasteboard's mirroring
 * of that form to a desktop clipboard. The first test calls clipboardContent directly with a table
 * of items. The others drive a Pasteboard over a recording clipboard, or over none, and look at
 * what was published, what stays readable locally and which error is kept.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pasteboard/Pasteboard.h"

namespace nimbrel {
namespace {

PasteboardItem item(std::vector<std::pair<std::string_view, std::string>> representations) {
  PasteboardItem made;
  // An item takes the type first and the text second; Pasteboard::setString, used further down,
  // takes them the other way round.
  for (const auto& [type, text] : representations) made.setString(type, text);
  return made;
}

TEST(ClipboardContentTest, PicksWhatTheDesktopClipboardCanHold) {
  struct Case {
    const char* name;
    std::vector<PasteboardItem> items;
    std::optional<ClipboardContent> expected;
  };
  // The rows fix an order of preference: an image beats text even from a later item, files beat
  // their own text, and a web link yields to text beside it. Each URI in a list ends with CRLF,
  // the last one included.
  const std::vector<Case> cases = {
      {"nothing", {}, std::nullopt},
      {"unknown types only", {item({{"org.example.private", "x"}})}, std::nullopt},
      {"text",
       {item({{kPasteboardTypeString, "héllo"}})},
       ClipboardContent{"text/plain;charset=utf-8", "héllo"}},
      {"image wins over text",
       {item({{kPasteboardTypeString, "caption"}}), item({{kPasteboardTypePNG, "\x89PNG"}})},
       ClipboardContent{"image/png", "\x89PNG"}},
      {"files as a URI list, in order",
       {item({{kPasteboardTypeFileURL, "file:///a"}, {kPasteboardTypeString, "file:///a"}}),
        item({{kPasteboardTypeFileURL, "file:///b%20c"}})},
       ClipboardContent{"text/uri-list", "file:///a\r\nfile:///b%20c\r\n"}},
      {"a web link with text goes as text",
       {item({{kPasteboardTypeURL, "https://example.com/"},
              {kPasteboardTypeString, "https://example.com/"}})},
       ClipboardContent{"text/plain;charset=utf-8", "https://example.com/"}},
      {"a bare link goes as a URI list",
       {item({{kPasteboardTypeURL, "https://example.com/"}})},
       ClipboardContent{"text/uri-list", "https://example.com/\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clipboardContent(c.items), c.expected);
  }
}

// Records what reaches the desktop; fails while `refuse` is set.
class RecordingClipboard final : public DesktopClipboard {
 public:
  // Holds references because the pasteboard takes ownership of the clipboard; the test keeps the
  // vector and the flag, which must outlive the pasteboard.
  explicit RecordingClipboard(std::vector<ClipboardContent>& published, bool& refuse)
      : published_(published), refuse_(refuse) {}
  std::string name() const override { return "recording"; }
  Result<void> publish(const ClipboardContent& content) override {
    if (refuse_) return GenericError("Clipboard", 1, "refused");
    published_.push_back(content);
    return success();
  }

 private:
  std::vector<ClipboardContent>& published_;
  bool& refuse_;
};

TEST(PasteboardTest, PublishesEachNewDesktopFormOnce) {
  std::vector<ClipboardContent> published;
  bool refuse = false;
  Pasteboard pasteboard(std::make_unique<RecordingClipboard>(published, refuse));

  // clearContents returns the new change count, 1 for the first clear.
  EXPECT_EQ(pasteboard.clearContents(), 1);
  pasteboard.setString("one", kPasteboardTypeString);
  // A mark the desktop cannot hold changes nothing there.
  pasteboard.setString("dev.example", "org.example.mark");
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].bytes, "one");

  // The same text after a clear goes again: someone else may own the
  // clipboard by now.
  pasteboard.clearContents();
  pasteboard.setString("one", kPasteboardTypeString);
  EXPECT_EQ(published.size(), 2u);
  EXPECT_EQ(pasteboard.types(), (std::vector<PasteboardType>{std::string(kPasteboardTypeString)}));
  // Two clears give 2: the three setString calls do not raise the count.
  EXPECT_EQ(pasteboard.changeCount(), 2);
}

TEST(PasteboardTest, ARefusedPublishKeepsTheContentAndTheError) {
  std::vector<ClipboardContent> published;
  bool refuse = true;
  Pasteboard pasteboard(std::make_unique<RecordingClipboard>(published, refuse));
  pasteboard.clearContents();
  pasteboard.setString("kept", kPasteboardTypeString);

  // The local content is readable although the desktop refused it.
  EXPECT_EQ(pasteboard.string(kPasteboardTypeString), "kept");
  ASSERT_TRUE(pasteboard.lastMirrorError().has_value());
  EXPECT_EQ(pasteboard.lastMirrorError()->localizedDescription(), "refused");

  // The next change tries again and clears the error on success.
  refuse = false;
  // The added mark does not alter the desktop form, yet it is published now because the earlier
  // attempt failed. After a success the same step would publish nothing.
  pasteboard.setString("kept", "org.example.mark");
  EXPECT_EQ(published.size(), 1u);
  EXPECT_FALSE(pasteboard.lastMirrorError().has_value());
}

TEST(PasteboardTest, WithoutADesktopItSaysWhy) {
  Pasteboard pasteboard(nullptr, "no session");
  // Both items are kept, and string answers from the first that has the type.
  pasteboard.writeItems(
      {item({{kPasteboardTypeString, "a"}}), item({{kPasteboardTypeString, "b"}})});
  EXPECT_EQ(pasteboard.items().size(), 2u);
  EXPECT_EQ(pasteboard.string(kPasteboardTypeString), "a");
  EXPECT_EQ(pasteboard.desktopProblem(), "no session");
  EXPECT_FALSE(pasteboard.desktopClipboardName().has_value());
}

}  // namespace
}  // namespace nimbrel

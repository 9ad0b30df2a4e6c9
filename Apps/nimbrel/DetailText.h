#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::cli {

// An item's Markdown detail as the terminal's detail pane shows it: lines of
// at most `columns` terminal columns. Headings ("# ...") become lines of
// their own marked `heading`; list items ("- ", "* ", "+ ", "1. ") start a
// line with "• " or their number and wrap under their text; quotes start
// with "│ "; fenced code keeps its lines (cut at the edge); the lines of a
// paragraph join and wrap at spaces (a word longer than a line is cut into
// pieces). Emphasis and code marks are dropped and a link shows as
// "text (url)". Widths follow wcwidth, so LC_CTYPE must be a UTF-8 one.
// Pure; any thread.
struct DetailLine {
  std::string text;
  bool heading = false;
  bool operator==(const DetailLine&) const = default;
};
std::vector<DetailLine> detailLines(std::string_view markdown, int columns);

// The Markdown inline marks of `text` dropped as above.
std::string plainInlineText(std::string_view text);

// The terminal columns `text` (UTF-8) fills.
int columnsOf(std::string_view text);

// The two columns an item's icon takes in a row: an emoji or other non-ASCII
// symbol as it is (padded to two columns); an icon name or a file as the
// first letter or digit of its base name, upper-cased, and a space; two
// spaces for an item without an icon.
std::string iconCell(std::string_view icon);

}  // namespace nimbrel::cli

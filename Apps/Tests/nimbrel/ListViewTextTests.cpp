/*
 * Checks the text side of the list view without a terminal: how markdown is wrapped to a number of
 * columns, how an icon fills its cell, how filtered items are arranged under sections, and how
 * scripted inputs are parsed. The parts are called directly and do not depend on one another. The
 * two tests that measure text share a fixture that sets the character locale; the others are plain
 * tests.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "Apps/nimbrel/DetailText.h"
#include "Apps/nimbrel/ListRows.h"
#include "Apps/nimbrel/ScriptInput.h"

namespace nimbrel::cli {
namespace {

// Widths come from wcwidth, which needs a UTF-8 LC_CTYPE.
class ListViewText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // setlocale returns null and changes nothing when a name is unknown, so the other spelling of
    // the same locale is tried.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
  }
  // Restores the locale a C program starts with, so later suites are not affected.
  static void TearDownTestSuite() { std::setlocale(LC_CTYPE, "C"); }
};

std::vector<std::string> texts(const std::vector<DetailLine>& lines) {
  std::vector<std::string> result;
  for (const DetailLine& line : lines) result.push_back((line.heading ? "#" : "") + line.text);
  return result;
}

TEST_F(ListViewText, DetailMarkdownWrapsToTheColumns) {
  struct Case {
    const char* name;
    std::string markdown;
    int columns;
    std::vector<std::string> lines;  // headings marked with a leading "#"
  };
  // In the first case "one two three" would take 13 columns, so the line breaks before "three";
  // "three four" takes exactly 10 and fits. The marker "1. " uses 3 of 10 columns, which leaves 7
  // and puts "beta" on its own line, indented by 3. Each Japanese character takes 2 columns, so 6
  // columns hold three of them.
  const Case cases[] = {
      {"paragraph lines join and wrap at spaces",
       "one two\nthree four five",
       10,
       {"one two", "three four", "five"}},
      {"heading, blank line, list",
       "## Title here\n\n- first item\n- second",
       12,
       {"#Title here", "", "• first item", "• second"}},
      {"list items wrap under their text",
       "1. alpha beta gamma",
       10,
       {"1. alpha", "   beta", "   gamma"}},
      {"emphasis, code and links",
       "**bold** *it* `x_y` [site](https://e.org) 2 * 3",
       80,
       {"bold it x_y site (https://e.org) 2 * 3"}},
      {"a long word is cut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"wide characters count twice", "日本語のテキスト", 6, {"日本語", "のテキ", "スト"}},
      {"code keeps its lines, cut at the edge",
       "```\n  a  b\nlong line here\n```",
       6,
       {"  a  b", "long l"}},
      {"quote", "> said so", 20, {"│ said so"}},
      {"no room", "text", 0, {}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(texts(detailLines(testCase.markdown, testCase.columns)), testCase.lines);
  }
}

TEST_F(ListViewText, IconsFillTwoColumns) {
  EXPECT_EQ(iconCell(""), "  ");
  EXPECT_EQ(iconCell("\U0001F34E"), "\U0001F34E");  // an emoji is two columns
  EXPECT_EQ(iconCell("\u2605"), "\u2605 ");         // a narrow symbol is padded
  EXPECT_EQ(iconCell("folder-open"), "F ");         // a freedesktop name
  // The letter comes from the file name, not from the directory, which would give "A".
  EXPECT_EQ(iconCell("assets/2-star.png"), "2 ");   // a file of the package
  EXPECT_EQ(iconCell("--"), "  ");
}

TEST(ListRows, ItemsGroupUnderTheirSectionsInOrderOfFirstAppearance) {
  std::vector<ListItem> items = {{"a", "A", ""}, {"b", "B", ""}, {"c", "C", ""}, {"d", "D", ""}};
  items[0].section = "Two";
  items[1].section = "One";
  items[2].section = "Two";
  // Filtered best first: c, b, d, a.
  std::vector<ItemMatch> matches(4);
  // Item c comes first, so its section "Two" leads and a, though matched last, joins it there.
  // Item d has no section and gets no title row.
  matches[0].index = 2;
  matches[1].index = 1;
  matches[2].index = 3;
  matches[3].index = 0;
  const ShownList shown = arrangeBySection(items, matches);
  std::vector<std::string> rows;
  for (const ShownRow& row : shown.rows) {
    // Two steps: row.item is a position in shown.items, whose index then points into items. A
    // section row also refers to an item, from which its title is read.
    const ListItem& item = items[shown.items[row.item].index];
    rows.push_back(row.kind == ShownRow::Kind::section ? "## " + item.section.value_or("")
                                                       : item.id);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"## Two", "c", "a", "## One", "b", "d"}));
  // The rows of c, a, b and d; rows 0 and 3 are the section titles.
  EXPECT_EQ(shown.itemRows, (std::vector<std::size_t>{1, 2, 4, 5}));
}

TEST(ScriptInput, ParsesTheThreeKindsAndSpellsThemBack) {
  struct Case {
    const char* argument;
    bool valid;
  };
  // An empty text is valid for filter but not for choose, and an action needs a slash with
  // something after it.
  for (const Case& testCase : std::vector<Case>{{"filter:a b", true},
                                                {"filter:", true},
                                                {"choose:x", true},
                                                {"action:https://e.org/a/open", true},
                                                {"choose:", false},
                                                {"action:x", false},
                                                {"action:x/", false},
                                                {"type:x", false},
                                                {"filter", false}}) {
    SCOPED_TRACE(testCase.argument);
    auto input = ScriptInput::parse(testCase.argument);
    ASSERT_EQ(input.has_value(), testCase.valid);
    if (input) {
      EXPECT_EQ(input->spelled(), testCase.argument);
    }
  }
  // The loop has already asserted that this argument parses. The split is at the last slash, since
  // the item's ID contains slashes itself.
  auto action = ScriptInput::parse("action:https://e.org/a/open");
  EXPECT_EQ(action->text, "https://e.org/a");
  EXPECT_EQ(action->actionID, "open");
}

}  // namespace
}  // namespace nimbrel::cli

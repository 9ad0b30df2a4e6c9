/*
 * Paints one frame of the interactive list with ncurses. The layout is computed anew from the
 * terminal's size, then the filter line, count line, rows, detail pane, footer and action menu are
 * painted in that order, so the menu covers what lies under it. Rows reach their items in two
 * steps: a row names a place in the shown items, and that place holds an index into the list.
 * Painting changes nothing in the screen state but firstRow, which carries the scroll position
 * from one frame to the next.
 */
#include "TerminalListDrawing.h"

#define NCURSES_WIDECHAR 1
#include <ncurses.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DetailText.h"
#include "TerminalText.h"

namespace nimbrel::cli {
namespace {

constexpr int kSideDetailMinimumColumns = 100;
constexpr int kBelowDetailMinimumRows = 8;
constexpr std::string_view kSpinnerFrames = "-\\|/";
// After the count of a list without a footer: the keys of the view, cut at
// the right edge.
constexpr std::string_view kKeyHint = "type to filter · ↑↓ move · Enter choose · Esc quit";

// Draws `text` from (row, column) within `limit` columns of the screen's
// left edge; returns the column after it.
int drawText(int row, int column, std::string_view text, int limit) {
  // A start column past the limit asks for a width of 0, not a negative one, so callers can chain
  // draws without first checking the room left.
  int used = 0;
  const std::wstring shown = fitToColumns(text, std::max(0, limit - column), &used);
  if (!shown.empty()) mvaddnwstr(row, column, shown.c_str(), static_cast<int>(shown.size()));
  return column + used;
}

// Like `drawText`, with the characters at `positions` (counted in code
// points, ascending) highlighted.
int drawHighlighted(int row, int column, std::string_view text,
                    const std::vector<std::uint32_t>& positions, int limit) {
  if (positions.empty()) return drawText(row, column, text, limit);
  int used = 0;
  const std::wstring shown = fitToColumns(text, std::max(0, limit - column), &used);
  // One cursor moves through the positions alongside the characters, which is why they have to
  // ascend. With positions 0 and 3, characters 0 and 3 are highlighted and 1 and 2 stay plain.
  std::size_t next = 0;
  int at = column;
  for (std::size_t index = 0; index < shown.size(); ++index) {
    while (next < positions.size() && positions[next] < index) ++next;
    const bool matched = next < positions.size() && positions[next] == index;
    if (matched) attron(A_BOLD | A_UNDERLINE);
    mvaddnwstr(row, at, &shown[index], 1);
    if (matched) attroff(A_BOLD | A_UNDERLINE);
    // wcwidth gives 2 for a wide character, 0 for a combining mark and -1 for one that cannot be
    // printed; the clamp keeps that last case from moving the column back.
    at += std::max(0, ::wcwidth(shown[index]));
  }
  return column + used;
}

// The range is half open and the glyph has to be one column wide. Nothing is drawn when `from` is
// not below `to`.
void fill(int row, int from, int to, const char* glyph) {
  for (int column = from; column < to; ++column) mvaddstr(row, column, glyph);
}

std::string countText(std::size_t count) {
  if (count == 0) return "no items";
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

std::string accessoriesText(const ListItem& item) {
  std::string text;
  for (const ItemAccessory& accessory : item.accessories) {
    if (!text.empty()) text += "  ";
    text += accessory.shownText();
  }
  return text;
}

// Null when there is no list yet and also when the filter leaves nothing, since selection 0 is
// then already past the end.
const ListItem* selectedItem(const ListScreen& screen) {
  if (screen.list == nullptr || screen.shown == nullptr) return nullptr;
  if (screen.selection >= screen.shown->items.size()) return nullptr;
  return &screen.list->items[screen.shown->items[screen.selection].index];
}

// Keeps the selected row (and the title of its section, when it is the
// first of it) in view, and never scrolls past the end.
void scrollToSelection(ListScreen& screen, int visibleRows) {
  const ShownList& shown = *screen.shown;
  const auto visible = static_cast<std::size_t>(std::max(0, visibleRows));
  if (shown.items.empty() || visible == 0) {
    screen.firstRow = 0;
    return;
  }
  const std::size_t row = shown.itemRows[std::min(screen.selection, shown.items.size() - 1)];
  const bool titled = row > 0 && shown.rows[row - 1].kind == ShownRow::Kind::section;
  const std::size_t top = titled ? row - 1 : row;
  if (top < screen.firstRow) screen.firstRow = top;
  // With 10 visible rows, firstRow 0 and the selection on row 12, firstRow becomes 3 and the item
  // is the last row in view. This test follows the one for the title, so when a single row is
  // visible the item wins over its section title.
  if (row >= screen.firstRow + visible) screen.firstRow = row - visible + 1;
  // Filtering can shorten the list under an old scroll position. With 12 rows and 10 visible the
  // greatest start is 2, so the list lines stay filled.
  const std::size_t lastStart = shown.rows.size() > visible ? shown.rows.size() - visible : 0;
  screen.firstRow = std::min(screen.firstRow, lastStart);
}

void drawItemRow(const ListScreen& screen, const ListScreenLayout& layout, int line,
                 std::size_t place, bool icons) {
  const ItemMatch& match = screen.shown->items[place];
  const ListItem& item = screen.list->items[match.index];
  const int width = layout.listColumns;
  const bool selected = place == screen.selection;
  if (selected) {
    attron(A_REVERSE);
    // Painting reversed blanks first makes the selection bar span the full list width, including
    // the gaps between the texts drawn over it.
    fill(line, 0, width, " ");
  }
  int column = drawText(line, 0, selected ? "> " : "  ", width);
  if (icons) column = drawText(line, column, iconCell(item.icon.value_or("")) + " ", width);

  // Accessories take at most a third of the row, right-aligned.
  const std::string accessories = accessoriesText(item);
  int accessoryColumns = 0;
  std::wstring accessoryText;
  if (!accessories.empty()) {
    accessoryText = fitToColumns(accessories, width / 3, &accessoryColumns);
  }
  // The extra column keeps a gap before the accessories: in a width of 60 with 12 columns of
  // accessories, the text ends before column 47, column 47 stays blank and the accessories start
  // at 48.
  const int textLimit = accessoryColumns > 0 ? width - accessoryColumns - 1 : width;
  column = drawHighlighted(line, column, item.title, match.titlePositions, textLimit);
  // The subtitle needs its gap of two columns and at least one column of text; otherwise it is
  // left out.
  if (!item.subtitle.empty() && column + 2 < textLimit) {
    if (!selected) attron(A_DIM);
    drawHighlighted(line, column + 2, item.subtitle, match.subtitlePositions, textLimit);
    if (!selected) attroff(A_DIM);
  }
  if (accessoryColumns > 0) {
    mvaddnwstr(line, width - accessoryColumns, accessoryText.c_str(),
               static_cast<int>(accessoryText.size()));
  }
  if (selected) attroff(A_REVERSE);
}

void drawSectionRow(int line, std::string_view title, int width) {
  attron(A_BOLD);
  const int end = drawText(line, drawText(line, 0, "── ", width), title, width);
  // The rule starts one column after the title, so a blank separates the two.
  if (end < width) fill(line, end + 1, width, "─");
  attroff(A_BOLD);
}

// The separator is drawn before the item is looked up, so the pane keeps its border when the
// selected item has no detail. Below the list the separator takes the pane's first line, leaving
// one line less for text; at the side it stands in the column before detailLeft.
void drawDetail(const ListScreen& screen, const ListScreenLayout& layout) {
  int top = layout.detailTop;
  int rows = layout.detailRows;
  if (layout.detailAtSide) {
    for (int line = 0; line < rows; ++line) mvaddstr(top + line, layout.detailLeft - 1, "│");
  } else {
    fill(top, 0, layout.columns, "─");
    ++top;
    --rows;
  }
  const ListItem* item = selectedItem(screen);
  if (item == nullptr || !item->detail || rows <= 0) return;
  // At the side, one more column is left blank between the bar and the text.
  const int left = layout.detailLeft + (layout.detailAtSide ? 1 : 0);
  const int limit = layout.detailLeft + layout.detailColumns;
  const auto lines = detailLines(*item->detail, limit - left);
  for (int line = 0; line < rows && line < static_cast<int>(lines.size()); ++line) {
    if (lines[static_cast<std::size_t>(line)].heading) attron(A_BOLD);
    drawText(top + line, left, lines[static_cast<std::size_t>(line)].text, limit);
    if (lines[static_cast<std::size_t>(line)].heading) attroff(A_BOLD);
  }
}

// Enter stands for the item's first action, and actions with a shortcut are listed after it. A
// single action "Open" on ctrl+o gives "enter Open  ^O Open  esc quit"; tab is added from two
// actions on.
std::string footerText(const ListItem* item) {
  std::string text;
  const auto add = [&text](const std::string& key, const std::string& what) {
    if (!text.empty()) text += "  ";
    text += key + " " + what;
  };
  if (item == nullptr || item->actions.empty()) {
    add("enter", "choose");
  } else {
    add("enter", item->actions.front().title);
    if (item->actions.size() > 1) add("tab", "actions");
    for (const ItemAction& action : item->actions) {
      if (action.shortcut) add(shortcutLabel(*action.shortcut), action.title);
    }
  }
  add("esc", "quit");
  return text;
}

void drawMenu(const ListScreen& screen, const ListScreenLayout& layout) {
  const ListItem* item = selectedItem(screen);
  if (item == nullptr || item->actions.empty() || layout.listRows <= 0) return;
  int inner = columnsOf("Actions");
  for (const ItemAction& action : item->actions) {
    // The 2 is the gap between a title and its shortcut label. A title of 10 columns with the
    // label "^O" needs 14, and the margins added below make the menu 18 wide.
    const int shortcut = action.shortcut ? columnsOf(shortcutLabel(*action.shortcut)) + 2 : 0;
    inner = std::max(inner, columnsOf(action.title) + shortcut);
  }
  const int width = std::min(layout.listColumns, inner + 4);
  // The menu sits at the right edge of the list, not of the screen, so a side detail pane stays
  // visible.
  const int left = layout.listColumns - width;
  // Two lines go to the borders, so 6 list rows hold at most 4 actions. The cap also keeps the
  // menu off the footer and a pane below.
  const int rows = std::min(layout.listRows, static_cast<int>(item->actions.size()) + 2);
  const int right = left + width;
  const int top = layout.listTop;
  for (int line = 0; line < rows; ++line) fill(top + line, left, right, " ");
  fill(top, left, right, "─");
  fill(top + rows - 1, left, right, "─");
  attron(A_BOLD);
  drawText(top, left + 1, " Actions ", right - 1);
  attroff(A_BOLD);
  // Stopping before the bottom border keeps the index below the number of actions, as there are
  // never more than that number plus 2 rows.
  for (int line = 1; line + 1 < rows; ++line) {
    const auto index = static_cast<std::size_t>(line - 1);
    const ItemAction& action = item->actions[index];
    const bool selected = screen.menuSelection == index;
    if (selected) {
      attron(A_REVERSE);
      fill(top + line, left, right, " ");
    }
    drawText(top + line, left + 1, action.title, right - 1);
    if (action.shortcut) {
      const std::string label = shortcutLabel(*action.shortcut);
      const int at = right - 1 - columnsOf(label);
      // The label is drawn after the title and over its end if they meet. It is dropped when the
      // menu is too narrow to leave a column before it.
      if (at > left + 1) drawText(top + line, at, label, right - 1);
    }
    if (selected) attroff(A_REVERSE);
  }
}

}  // namespace

// Keeps the pointer, not a copy: the caller owns the list, must keep it alive while it is drawn,
// and has to call this again when the items change, or the flags go stale. Null clears the flags.
void ListScreen::setList(const List* shownList) {
  list = shownList;
  icons = details = actions = false;
  if (list == nullptr) return;
  for (const ListItem& item : list->items) {
    icons = icons || item.icon.has_value();
    details = details || item.detail.has_value();
    actions = actions || !item.actions.empty();
  }
}

// Just the plain control form is shortened, "ctrl+o" to "^O". A shortcut with alt or shift, or one
// that does not parse, is shown as written.
std::string shortcutLabel(std::string_view shortcut) {
  auto parsed = ActionShortcut::parse(shortcut);
  if (parsed && parsed->control && !parsed->alt && !parsed->shift) {
    return {'^', static_cast<char>(std::toupper(static_cast<unsigned char>(parsed->key)))};
  }
  return std::string(shortcut);
}

ListScreenLayout layoutListScreen(const ListScreen& screen, int rows, int columns) {
  ListScreenLayout layout;
  layout.rows = rows;
  layout.columns = columns;
  // On fewer than 5 rows the footer gives its line to the list. With 24 rows and a footer, 21
  // remain for the list.
  layout.footer = rows >= 5 && screen.actions;
  layout.listRows = std::max(0, rows - layout.listTop - (layout.footer ? 1 : 0));
  layout.listColumns = columns;
  const bool detail = screen.details;
  if (detail && columns >= kSideDetailMinimumColumns) {
    // On 120 columns the list gets 72, the separator stands in column 72, and the pane starts at
    // 73 with 47 columns.
    layout.detailAtSide = true;
    layout.listColumns = columns * 3 / 5;
    layout.detailTop = layout.listTop;
    layout.detailRows = layout.listRows;
    layout.detailLeft = layout.listColumns + 1;
    layout.detailColumns = columns - layout.detailLeft;
  } else if (detail && layout.listRows >= kBelowDetailMinimumRows) {
    layout.detailBelow = true;
    layout.detailRows = layout.listRows / 3 + 1;  // with its separator line
    layout.listRows -= layout.detailRows;
    layout.detailTop = layout.listTop + layout.listRows;
    layout.detailColumns = columns;
  }
  return layout;
}

void drawListScreen(ListScreen& screen) {
  const ListScreenLayout layout = layoutListScreen(screen, getmaxy(stdscr), getmaxx(stdscr));
  const int columns = layout.columns;
  erase();

  // The filter line, with the placeholder while it is empty and the spinner
  // at its right end while the list is loading.
  const bool loading = screen.list != nullptr && screen.list->loading();
  // One column for the glyph and one for the gap before it; below 6 columns the filter text gets
  // the whole line.
  const int spinnerColumns = loading && columns >= 6 ? 2 : 0;
  const int filterLimit = columns - spinnerColumns;
  int cursorColumn = drawText(0, drawText(0, 0, "> ", filterLimit), screen.filterText, filterLimit);
  if (screen.filterText.empty() && screen.list != nullptr && screen.list->placeholder) {
    attron(A_DIM);
    drawText(0, cursorColumn, *screen.list->placeholder, filterLimit);
    attroff(A_DIM);
  }
  if (spinnerColumns > 0) {
    const auto frame = static_cast<std::size_t>(screen.spinnerFrame) % kSpinnerFrames.size();
    drawText(0, columns - 1, kSpinnerFrames.substr(frame, 1), columns);
  }

  if (screen.list != nullptr && screen.shown != nullptr && layout.rows > 1) {
    int column = drawText(1, 0, countText(screen.shown->items.size()), columns);
    // The status takes precedence over the list's error, and either one replaces the key hint.
    std::string note(screen.status);
    if (note.empty() && screen.list->error) note = "error: " + *screen.list->error;
    if (!note.empty()) {
      attron(A_BOLD);
      drawText(1, column + 2, note, columns);
      attroff(A_BOLD);
    } else if (!layout.footer) {
      // Without a footer of the item's keys, the view's own keys follow the count.
      attron(A_DIM);
      drawText(1, column + 3, kKeyHint, columns);
      attroff(A_DIM);
    }

    const ShownList& shown = *screen.shown;
    // Has to come before the rows are drawn, since the filter, the selection or the terminal's
    // size may have changed since the last frame.
    scrollToSelection(screen, layout.listRows);
    const bool icons = screen.icons;
    for (int line = 0; line < layout.listRows; ++line) {
      const std::size_t row = screen.firstRow + static_cast<std::size_t>(line);
      if (row >= shown.rows.size()) break;
      const ShownRow& shownRow = shown.rows[row];
      const int screenLine = layout.listTop + line;
      if (shownRow.kind == ShownRow::Kind::section) {
        // A section row carries no title of its own; it is read from the item the row refers to.
        const ListItem& first = screen.list->items[shown.items[shownRow.item].index];
        drawSectionRow(screenLine, first.section.value_or(""), layout.listColumns);
      } else {
        drawItemRow(screen, layout, screenLine, shownRow.item, icons);
      }
    }
    if (shown.items.empty() && layout.listRows > 0 && screen.list->emptyText) {
      attron(A_DIM);
      drawText(layout.listTop, 2, *screen.list->emptyText, layout.listColumns);
      attroff(A_DIM);
    }
    if (layout.detailAtSide || layout.detailBelow) drawDetail(screen, layout);
    if (layout.footer) {
      attron(A_DIM);
      drawText(layout.rows - 1, 0, footerText(selectedItem(screen)), columns);
      attroff(A_DIM);
    }
    if (screen.menuSelection) drawMenu(screen, layout);
  }
  // A filter text that fills the line ends one past the last column, so the cursor is held on
  // screen. It is placed last because the draws above move it.
  move(0, std::min(cursorColumn, std::max(0, columns - 1)));
  refresh();
}

}  // namespace nimbrel::cli

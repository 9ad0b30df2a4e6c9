#include "TerminalListView.h"

#define NCURSES_WIDECHAR 1
#include <langinfo.h>
#include <ncurses.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "API/NimbrelAPITypes.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/DispatchTime.h"
#include "JSON/JSONEncoder.h"
#include "TerminalText.h"

namespace nimbrel::cli {

namespace {
constexpr int kEscape = 27;
constexpr int kControlC = 3;
constexpr int kBackspace = 127;
constexpr int kControlH = 8;
constexpr auto kKeyPollInterval = std::chrono::milliseconds(15);
// The filter line and the count line sit above the items.
constexpr int kListTop = 2;
// After the count: the keys of the view, cut at the right edge.
constexpr std::string_view kKeyHint = "type to filter · ↑↓ move · Enter choose · Esc quit";

// Draws `text` from (row, column) up to the right edge; returns the column
// after it.
int drawText(int row, int column, std::string_view text) {
  const int width = getmaxx(stdscr);
  int used = 0;
  const std::wstring shown = fitToColumns(text, std::max(0, width - column), &used);
  if (!shown.empty()) mvaddnwstr(row, column, shown.c_str(), static_cast<int>(shown.size()));
  return column + used;
}

std::string countText(std::size_t count) {
  if (count == 0) return "no items";
  return std::to_string(count) + (count == 1 ? " item" : " items");
}
}  // namespace

void TerminalListView::prepareProcess() {
  // Only LC_CTYPE changes, so number formatting elsewhere stays in the C
  // locale.
  const bool fromEnvironment = std::setlocale(LC_CTYPE, "") != nullptr;
  if (fromEnvironment && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
}

TerminalListView::TerminalListView(Finish finish) : finish_(std::move(finish)) {}

TerminalListView::~TerminalListView() {
  if (active_) endwin();
}

void TerminalListView::start() {
  if (active_) return;
  // A lone Escape must not wait a second for a key sequence that never comes.
  setenv("ESCDELAY", "25", 0);
  initscr();
  raw();  // Ctrl-C arrives as a key, not as a signal
  noecho();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  active_ = true;
  sentFilterText_ = filterText_;  // the first list answers the empty text
  draw();
  pollKeys();
}

void TerminalListView::stop() {
  if (!active_) return;
  active_ = false;
  endwin();
  if (chosen_) {
    if (auto line = JSONEncoder().encode(*chosen_)) std::printf("%s\n", line->c_str());
    std::fflush(stdout);
  }
}

void TerminalListView::showList(std::vector<ListItem> items, ListFilter filter) {
  showListWithAction(std::move(items), std::move(filter), nullptr);
}

void TerminalListView::showListWithAction(std::vector<ListItem> items, ListFilter filter,
                                          ListAction action) {
  DispatchQueue::main().async([self = shared_from_this(), items = std::move(items),
                               filter = std::move(filter), action = std::move(action)]() mutable {
    self->show(std::move(items), std::move(filter), std::move(action));
  });
}

void TerminalListView::show(std::vector<ListItem> items, ListFilter filter, ListAction action) {
  items_ = std::move(items);
  filter_ = std::move(filter);
  action_ = std::move(action);
  listShown_ = true;
  if (selection_ >= items_.size()) selection_ = items_.empty() ? 0 : items_.size() - 1;
  sendFilterIfChanged();
  draw();
}

void TerminalListView::sendFilterIfChanged() {
  // The extension's filter callbacks are one-shot: each text answered shows
  // a new list with a new callback, so at most one text is in flight.
  if (!filter_ || sentFilterText_ == filterText_) return;
  sentFilterText_ = filterText_;
  ListFilter filter = std::move(filter_);
  filter_ = nullptr;
  // The list's one callback goes with the text: no action is left for it.
  action_ = nullptr;
  ++callbacksSent_;
  filter(filterText_);
}

void TerminalListView::pollKeys() {
  if (!active_) return;
  wint_t input = 0;
  for (int kind = get_wch(&input); kind != ERR; kind = get_wch(&input)) {
    if (kind == KEY_CODE_YES) {
      handleKey(static_cast<int>(input));
    } else {
      handleCharacter(static_cast<char32_t>(input));
    }
    if (!active_) return;
  }
  DispatchQueue::main().asyncAfter(DispatchTime::now() + kKeyPollInterval,
                                   [self = shared_from_this()] { self->pollKeys(); });
}

void TerminalListView::handleCharacter(char32_t character) {
  switch (character) {
    case kEscape:
    case kControlC:
      finish_(0, {});
      return;
    case '\n':
    case '\r':
      handleKey(KEY_ENTER);
      return;
    case kBackspace:
    case kControlH:
      handleKey(KEY_BACKSPACE);
      return;
    default:
      if (appendTypedCharacter(filterText_, character)) filterTextChanged();
      break;
  }
  draw();
}

void TerminalListView::filterTextChanged() {
  selection_ = 0;
  firstShown_ = 0;
  sendFilterIfChanged();
}

void TerminalListView::moveSelection(long delta) {
  if (items_.empty()) return;
  const long last = static_cast<long>(items_.size()) - 1;
  selection_ =
      static_cast<std::size_t>(std::clamp(static_cast<long>(selection_) + delta, 0L, last));
}

void TerminalListView::handleKey(int key) {
  const long page = std::max(1, getmaxy(stdscr) - kListTop);
  switch (key) {
    case KEY_ENTER:
      // Only an item on screen can be chosen: a terminal too short to show
      // any ends the run without one.
      if (selection_ < items_.size() && getmaxy(stdscr) > kListTop) chosen_ = items_[selection_];
      if (chosen_ && action_ && onActionSent_) {
        ListAction action = std::move(action_);
        action_ = nullptr;
        stop();
        ++callbacksSent_;
        action(*chosen_);
        onActionSent_(callbacksSent_);
        return;
      }
      finish_(0, {});
      return;
    case KEY_UP:
      moveSelection(-1);
      break;
    case KEY_DOWN:
      moveSelection(1);
      break;
    case KEY_PPAGE:
      moveSelection(-page);
      break;
    case KEY_NPAGE:
      moveSelection(page);
      break;
    case KEY_HOME:
      moveSelection(-static_cast<long>(items_.size()));
      break;
    case KEY_END:
      moveSelection(static_cast<long>(items_.size()));
      break;
    case KEY_BACKSPACE:
      if (!filterText_.empty()) {
        filterText_ = withoutLastGrapheme(filterText_);
        filterTextChanged();
      }
      break;
    case KEY_RESIZE:  // ncurses has taken the new size already
    default:
      break;
  }
  draw();
}

void TerminalListView::draw() {
  if (!active_) return;
  const int rows = getmaxy(stdscr);
  const std::size_t visible = static_cast<std::size_t>(std::max(0, rows - kListTop));
  // Scroll just enough to bring the selection into view, and never past the
  // end of the list (so a taller terminal shows more, not blank rows).
  if (selection_ < firstShown_) firstShown_ = selection_;
  if (visible > 0 && selection_ >= firstShown_ + visible) firstShown_ = selection_ - visible + 1;
  const std::size_t lastStart = items_.size() > visible ? items_.size() - visible : 0;
  firstShown_ = std::min(firstShown_, lastStart);

  erase();
  const int cursorColumn = drawText(0, drawText(0, 0, "> "), filterText_);
  if (listShown_ && rows > 1) {
    const int hintColumn = drawText(1, 0, countText(items_.size())) + 3;
    attron(A_DIM);
    drawText(1, hintColumn, kKeyHint);
    attroff(A_DIM);
  }
  for (std::size_t row = 0; row < visible && firstShown_ + row < items_.size(); ++row) {
    const std::size_t index = firstShown_ + row;
    const ListItem& item = items_[index];
    const int screenRow = kListTop + static_cast<int>(row);
    const bool selected = index == selection_;
    if (selected) attron(A_REVERSE);
    int column = drawText(screenRow, 0, selected ? "> " : "  ");
    column = drawText(screenRow, column, item.title);
    if (!item.subtitle.empty())
      drawText(screenRow, drawText(screenRow, column, "  "), item.subtitle);
    if (selected) attroff(A_REVERSE);
  }
  move(0, std::min(cursorColumn, std::max(0, getmaxx(stdscr) - 1)));
  refresh();
}

}  // namespace nimbrel::cli

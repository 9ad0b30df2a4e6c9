#include "TerminalListView.h"

#include <ncurses.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "API/NimbrelAPITypes.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/DispatchTime.h"
#include "JSON/JSONEncoder.h"

namespace nimbrel::cli {

namespace {
constexpr int kEscape = 27;
constexpr int kControlC = 3;
constexpr auto kKeyPollInterval = std::chrono::milliseconds(15);
}  // namespace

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
  DispatchQueue::main().async(
      [self = shared_from_this(), items = std::move(items), filter = std::move(filter)]() mutable {
        self->show(std::move(items), std::move(filter));
      });
}

void TerminalListView::show(std::vector<ListItem> items, ListFilter filter) {
  items_ = std::move(items);
  filter_ = std::move(filter);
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
  filter(filterText_);
}

void TerminalListView::pollKeys() {
  if (!active_) return;
  for (int key = getch(); key != ERR; key = getch()) {
    handleKey(key);
    if (!active_) return;
  }
  DispatchQueue::main().asyncAfter(DispatchTime::now() + kKeyPollInterval,
                                   [self = shared_from_this()] { self->pollKeys(); });
}

void TerminalListView::handleKey(int key) {
  switch (key) {
    case kEscape:
    case kControlC:
      finish_(0, {});
      return;
    case '\n':
    case '\r':
    case KEY_ENTER:
      if (selection_ < items_.size()) chosen_ = items_[selection_];
      finish_(0, {});
      return;
    case KEY_UP:
      if (selection_ > 0) --selection_;
      break;
    case KEY_DOWN:
      if (selection_ + 1 < items_.size()) ++selection_;
      break;
    case KEY_BACKSPACE:
    case 127:
    case 8:
      if (!filterText_.empty()) filterText_.pop_back();
      selection_ = 0;
      sendFilterIfChanged();
      break;
    default:
      if (key >= 32 && key < 127) {
        filterText_.push_back(static_cast<char>(key));
        selection_ = 0;
        sendFilterIfChanged();
      }
      break;
  }
  draw();
}

void TerminalListView::draw() const {
  if (!active_) return;
  erase();
  mvprintw(0, 0, "> %s", filterText_.c_str());
  const int rows = getmaxy(stdscr);
  for (std::size_t index = 0; index < items_.size(); ++index) {
    const int row = static_cast<int>(index) + 2;
    if (row >= rows) break;
    const ListItem& item = items_[index];
    if (index == selection_) attron(A_REVERSE);
    mvprintw(row, 0, "%s  %s", item.title.c_str(), item.subtitle.c_str());
    if (index == selection_) attroff(A_REVERSE);
  }
  move(0, static_cast<int>(filterText_.size()) + 2);
  refresh();
}

}  // namespace nimbrel::cli

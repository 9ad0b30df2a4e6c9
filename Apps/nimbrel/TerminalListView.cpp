/*
 * Runs the interactive list on the terminal. Starting takes over the screen and begins a key poll
 * that reschedules itself on the main queue; keys change the filter text, the selection or the
 * menu, and a redraw follows. New lists are passed to the main queue too, so the state they share
 * with the key handling needs no lock. A changed filter text is handed to the list's callback, at
 * most one at a time. Choosing an item stores its JSON line, which is printed once the terminal
 * has been given back.
 */
#include "TerminalListView.h"

#define NCURSES_WIDECHAR 1
#include <langinfo.h>
#include <ncurses.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "Coding/Encoder.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/DispatchTime.h"
#include "Errors/NimbrelError.h"
#include "JSON/JSONEncoder.h"
#include "TerminalText.h"

namespace nimbrel::cli {

namespace {
constexpr int kEscape = 27;
constexpr int kControlC = 3;
constexpr int kControlK = 11;
constexpr int kTab = 9;
constexpr int kBackspace = 127;
constexpr int kControlH = 8;
constexpr auto kKeyPollInterval = std::chrono::milliseconds(15);
constexpr int kPollsPerSpinnerFrame = 7;

// The chosen item as the run prints it: the item's JSON, with "action"
// naming the action when the item has any.
std::optional<std::string> chosenLine(const ListItem& item, const ItemAction* action) {
  Encoder encoder;
  if (!item.encode(encoder).ok()) return std::nullopt;
  Value value = encoder.takeValue();
  // An item without actions is printed without the "action" key. If encoding fails there is no
  // line, and stopping then prints nothing.
  if (action != nullptr && value.dictionaryValue() != nullptr) {
    value.dictionaryValue()->set("action", Value(action->id));
  }
  auto line = JSONEncoder().encode(value);
  if (!line) return std::nullopt;
  return std::move(line).value();
}
}  // namespace

// Has to run before the view starts, because ncurses takes the character encoding from the locale
// in force at initscr.
void TerminalListView::prepareProcess() {
  // Only LC_CTYPE changes, so number formatting elsewhere stays in the C
  // locale.
  const bool fromEnvironment = std::setlocale(LC_CTYPE, "") != nullptr;
  if (fromEnvironment && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  // The C UTF-8 locale has two spellings, depending on the system. If neither exists, setlocale
  // leaves the current locale as it is.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
}

TerminalListView::TerminalListView(Finish finish) : finish_(std::move(finish)) {}

// Restores the terminal if the view was never stopped; a chosen line is not printed on this path.
TerminalListView::~TerminalListView() {
  if (active_) endwin();
}

void TerminalListView::start() {
  if (active_) return;
  // A lone Escape must not wait a second for a key sequence that never comes.
  setenv("ESCDELAY", "25", 0);
  // Reads ESCDELAY, so the variable has to be set before this call. The 0 passed to setenv keeps a
  // value the user has already set.
  initscr();
  raw();  // Ctrl-C arrives as a key, not as a signal
  noecho();
  keypad(stdscr, TRUE);
  // Makes get_wch return ERR when no key waits; without it the poll would block the main queue.
  nodelay(stdscr, TRUE);
  active_ = true;
  // The first list answers the empty text; a launch argument goes with it.
  sentFilterText_ = std::string();
  draw();
  pollKeys();
}

// Clearing active_ first makes a second call do nothing and ends the key poll. The line is printed
// after endwin, so that it lands on the normal screen and not among the drawn list.
void TerminalListView::stop() {
  if (!active_) return;
  active_ = false;
  endwin();
  if (chosenLine_) {
    std::printf("%s\n", chosenLine_->c_str());
    std::fflush(stdout);
  }
}

void TerminalListView::showList(std::vector<ListItem> items, ListFilter filter) {
  present({List{std::move(items)}, std::move(filter), nullptr});
}

void TerminalListView::showListWithAction(std::vector<ListItem> items, ListFilter filter,
                                          ListAction action) {
  // Without an action the handler stays empty, and choosing an item then simply finishes the run.
  // The adapter drops the action id, which a ListAction does not take.
  ItemActionHandler handler;
  if (action) {
    handler = [action = std::move(action)](const ListItem& item, const std::string&) {
      action(item);
    };
  }
  present({List{std::move(items)}, std::move(filter), std::move(handler)});
}

void TerminalListView::present(ListPresentation presentation) {
  // The captured shared pointer keeps the view alive until the block has run, so the view has to
  // be owned by a shared_ptr.
  DispatchQueue::main().async(
      [self = shared_from_this(), presentation = std::move(presentation)]() mutable {
        self->show(std::move(presentation));
      });
}

void TerminalListView::updateList(List list) {
  DispatchQueue::main().async([self = shared_from_this(), list = std::move(list)]() mutable {
    self->replaceList(std::move(list));
  });
}

void TerminalListView::show(ListPresentation presentation) {
  filter_ = std::move(presentation.filter);
  action_ = std::move(presentation.action);
  // Taken before the list is replaced, because replaceList moves the selection to wherever the old
  // item's id turns up. From place 5, a new list of 3 items selects place 2.
  const std::size_t previous = screen_.selection;
  replaceList(std::move(presentation.list));
  if (!list_->selectedId) {
    // A new list keeps the place of the selection, not its item.
    screen_.selection = shown_.items.empty() ? 0 : std::min(previous, shown_.items.size() - 1);
  }
  screen_.menuSelection.reset();
  // Sends what was typed while the previous text was in flight: if "a" was sent and "ab" typed
  // before its answer, "ab" goes out now with the new callback.
  sendFilterIfChanged();
  draw();
}

void TerminalListView::replaceList(List list) {
  const ListItem* selected = selectedItem();
  std::optional<std::string> keep = list.selectedId;
  // The id is copied here because `selected` points into the list that is about to be replaced. An
  // id named by the new list itself takes precedence.
  if (!keep && selected != nullptr) keep = selected->id;
  list_ = std::move(list);
  if (list_->filtersOnHost()) {
    hostFilter_.emplace(list_->items);
  } else {
    hostFilter_.reset();
  }
  screen_.setList(&*list_);
  refilter();
  // If the id is gone or filtered out, the selection keeps its place and is clamped below. Should
  // several items share the id, the last one shown is selected.
  if (keep) {
    for (std::size_t place = 0; place < shown_.items.size(); ++place) {
      if (list_->items[shown_.items[place].index].id == *keep) screen_.selection = place;
    }
  }
  if (screen_.selection >= shown_.items.size()) {
    screen_.selection = shown_.items.empty() ? 0 : shown_.items.size() - 1;
  }
  if (printsLines_) {
    for (const ItemMatch& match : shown_.items) {
      const ListItem& item = list_->items[match.index];
      std::string line = item.title;
      if (!item.subtitle.empty()) line += "  " + item.subtitle;
      for (const ItemAccessory& accessory : item.accessories) line += "  " + accessory.shownText();
      std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
  }
  draw();
}

// The result refers to items by index, so it has to be rebuilt whenever list_ is replaced. Without
// a host filter every item is shown, whatever the filter text.
void TerminalListView::refilter() {
  if (!list_) return;
  auto matches = hostFilter_ ? hostFilter_->filter(filterText_) : everyItem(list_->items);
  shown_ = arrangeBySection(list_->items, std::move(matches));
  screen_.shown = &shown_;
}

void TerminalListView::sendFilterIfChanged() {
  // The extension's filter callbacks are one-shot: each text answered shows
  // a new list with a new callback, so at most one text is in flight.
  if (!filter_ || sentFilterText_ == filterText_) return;
  sentFilterText_ = filterText_;
  // The callback is moved out and the member emptied before the call, so further typing finds no
  // filter_ and waits for the next list.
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
    // A key may have stopped the view. Returning here without scheduling another poll is what ends
    // the polling.
    if (!active_) return;
  }
  // 7 polls of 15 ms advance the spinner about every 105 ms, and just while the list is loading.
  if (list_ && list_->loading() && ++pollsSinceSpin_ >= kPollsPerSpinnerFrame) {
    pollsSinceSpin_ = 0;
    ++screen_.spinnerFrame;
    draw();
  }
  DispatchQueue::main().asyncAfter(DispatchTime::now() + kKeyPollInterval,
                                   [self = shared_from_this()] { self->pollKeys(); });
}

void TerminalListView::handleCharacter(char32_t character) {
  switch (character) {
    case kEscape: {
      // Alt+key arrives as Escape and the key together; a lone Escape
      // closes the menu or ends the run.
      wint_t next = 0;
      const int kind = get_wch(&next);
      // Alt+o is read as 27 followed by "o". A second key counts as part of the shortcut just when
      // it is printable ASCII.
      if (kind == OK && next >= 0x20 && next < 0x7F) {
        runShortcut(static_cast<char32_t>(next), true);
      } else if (screen_.menuSelection) {
        screen_.menuSelection.reset();
      } else {
        finish_(0, {});
        return;
      }
      break;
    }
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
    case kTab:
    case kControlK:
      if (screen_.menuSelection) {
        screen_.menuSelection.reset();
      } else if (const ListItem* item = selectedItem(); item != nullptr && !item->actions.empty()) {
        screen_.menuSelection = 0;
      }
      break;
    default:
      // Control with a letter arrives as its place in the alphabet: Ctrl+O is 15 and becomes "o".
      // Codes handled by the cases above, such as Tab at 9, do not get here.
      if (character > 0 && character <= 26) {
        if (runShortcut(U'a' + character - 1, false)) return;
        break;
      }
      if (screen_.menuSelection) break;  // typing does not reach a filter under the menu
      if (appendTypedCharacter(filterText_, character)) filterTextChanged();
      break;
  }
  if (active_) draw();
}

bool TerminalListView::runShortcut(char32_t key, bool alt) {
  const ListItem* item = selectedItem();
  if (item == nullptr || key > 0x7F) return false;
  const char typed = static_cast<char>(key);
  const bool shifted = alt && std::isupper(static_cast<unsigned char>(typed));
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(typed)));
  for (std::size_t index = 0; index < item->actions.size(); ++index) {
    const auto& shortcut = item->actions[index].shortcut;
    auto parsed = shortcut ? ActionShortcut::parse(*shortcut) : std::nullopt;
    // Comparing control with alt demands exactly one of them: a key typed with Alt needs a
    // shortcut without control, and any other key needs one with it.
    if (!parsed || parsed->key != lower || parsed->alt != alt || parsed->control == alt) continue;
    // A terminal tells a shifted letter apart only after Alt.
    if (alt && parsed->shift != shifted) continue;
    runAction(index);
    return true;
  }
  return false;
}

void TerminalListView::handleMenuKey(int key) {
  const ListItem* item = selectedItem();
  // updateList can replace the items while the menu is open, so the selected item may be gone or
  // have no actions left; the menu is then closed.
  if (item == nullptr || item->actions.empty()) {
    screen_.menuSelection.reset();
    return;
  }
  const std::size_t last = item->actions.size() - 1;
  std::size_t& selection = *screen_.menuSelection;
  switch (key) {
    case KEY_UP:
      selection = selection == 0 ? 0 : selection - 1;
      break;
    case KEY_DOWN:
      // The bound also pulls the selection back when the new item has fewer actions than the old
      // one.
      selection = std::min(selection + 1, last);
      break;
    case KEY_HOME:
      selection = 0;
      break;
    case KEY_END:
      selection = last;
      break;
    case KEY_ENTER:
      runAction(selection);
      return;
    default:
      break;
  }
}

void TerminalListView::runAction(std::size_t actionIndex) {
  const ListItem* item = selectedItem();
  // Only an item on screen can be chosen: a terminal too short to show any
  // ends the run without one.
  const int listTop = 2;
  if (item == nullptr || getmaxy(stdscr) <= listTop) {
    finish_(0, {});
    return;
  }
  // Null for an item without actions, which can still be chosen; the handler then gets an empty
  // action id.
  const ItemAction* action =
      actionIndex < item->actions.size() ? &item->actions[actionIndex] : nullptr;
  // `item` and `action` point into list_, so copies are used for what runs after the view is
  // stopped.
  const ListItem chosen = *item;
  chosenLine_ = chosenLine(chosen, action);
  if (action != nullptr && action->isBuiltIn()) {
    // Given back first, so a paste keystroke reaches the window under it.
    const ItemAction builtIn = *action;
    stop();
    if (builtInAction_) {
      auto done = builtInAction_(builtIn);
      if (!done) {
        finish_(1, "action " + builtIn.id + " failed: " + descriptionWithReasons(done.error()));
        return;
      }
    }
    finish_(0, {});
    return;
  }
  if (action_ && onActionSent_) {
    // The list's callback can be used once, for a filter text or an action, so both members are
    // emptied. The terminal is given back before the handler runs. The count passed on includes
    // the filter texts: two texts and this action make 3.
    ItemActionHandler handler = std::move(action_);
    action_ = nullptr;
    filter_ = nullptr;
    stop();
    ++callbacksSent_;
    handler(chosen, action != nullptr ? action->id : std::string());
    onActionSent_(callbacksSent_);
    return;
  }
  finish_(0, {});
}

void TerminalListView::showNotice(std::string line) {
  // The weak pointer lets the view go away while a notice is waiting; the notice is then dropped.
  DispatchQueue::main().async([weak = weak_from_this(), line = std::move(line)] {
    auto self = weak.lock();
    if (!self) return;
    if (!self->active_) {
      // Flushing standard output first keeps the notice after the lines already printed when both
      // go to the same terminal.
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", line.c_str());
      return;
    }
    self->status_ = line;
    self->draw();
  });
}

void TerminalListView::filterTextChanged() {
  screen_.selection = 0;
  screen_.firstRow = 0;
  status_.clear();
  // Without a host filter the old rows stay on screen until the answer to the new text arrives.
  if (hostFilter_) refilter();
  sendFilterIfChanged();
}

void TerminalListView::moveSelection(long delta) {
  if (shown_.items.empty()) return;
  const long last = static_cast<long>(shown_.items.size()) - 1;
  // The sum is signed, so moving up from place 0 gives -1 and is clamped to 0 instead of wrapping
  // round. Home and End rely on the clamp by moving as far as the whole list.
  screen_.selection =
      static_cast<std::size_t>(std::clamp(static_cast<long>(screen_.selection) + delta, 0L, last));
}

const ListItem* TerminalListView::selectedItem() const {
  if (!list_ || screen_.selection >= shown_.items.size()) return nullptr;
  return &list_->items[shown_.items[screen_.selection].index];
}

void TerminalListView::handleKey(int key) {
  // A resize passes the menu by and reaches the redraw below with the menu still open.
  if (screen_.menuSelection && key != KEY_RESIZE) {
    handleMenuKey(key);
    if (active_) draw();
    return;
  }
  // A page is the number of list rows the current layout leaves, and at least 1, so the page keys
  // still move on a very short terminal.
  const long page =
      std::max(1, layoutListScreen(screen_, getmaxy(stdscr), getmaxx(stdscr)).listRows);
  switch (key) {
    case KEY_ENTER:
      runAction(0);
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
      moveSelection(-static_cast<long>(shown_.items.size()));
      break;
    case KEY_END:
      moveSelection(static_cast<long>(shown_.items.size()));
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
  // The screen holds views of these strings. They are set again before every draw because editing
  // a string can move its characters and leave the old view dangling.
  screen_.filterText = filterText_;
  screen_.status = status_;
  drawListScreen(screen_);
}

}  // namespace nimbrel::cli

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "API/NimbrelExtensionView.h"

namespace nimbrel::cli {

// The interactive list of `nimbrel run` on a terminal (ncurses): a filter
// line, then how many items the list holds with a one-line hint of the keys,
// then as many of the items of
// the list the extension shows last as the terminal has rows, scrolled so
// that the selection ("> " before it, in reverse video) is always one of
// them. Typing edits the filter text (any UTF-8 text; Backspace removes one
// user-perceived character), and each change goes to the extension through
// the shown list's filter callback (a text typed while the extension has not
// yet answered the previous one goes with the next list); Up/Down,
// PageUp/PageDown and Home/End move the selection; Enter ends the run with
// the chosen item, Escape or Ctrl-C ends it without one. In a list with an
// action, Enter gives the terminal back, prints the item and hands it to the
// action; `onActionSent` then decides when the run ends. A resized terminal
// is drawn again at its new size.
//
// Characters are read and drawn as UTF-8, which needs `prepareProcess`.
//
// Everything but `showList` runs on the main queue; `showList` may come from
// any thread and hops there. Held by a `shared_ptr`.
class TerminalListView final : public NimbrelExtensionView,
                               public std::enable_shared_from_this<TerminalListView> {
 public:
  // `finish(status, message)` ends the run (main queue).
  using Finish = std::function<void(int status, std::string message)>;

  // Sets this process's LC_CTYPE for wide-character input and output: the
  // environment's when it is a UTF-8 one, else C.UTF-8. Call before any
  // other thread starts (setlocale is process-wide).
  static void prepareProcess();

  explicit TerminalListView(Finish finish);
  ~TerminalListView() override;

  // Takes over the terminal and starts reading keys.
  void start();
  // Gives the terminal back, then prints the chosen item (if any) as one
  // JSON line on standard output. Idempotent.
  void stop();

  void showList(std::vector<ListItem> items, ListFilter filter) override;
  void showListWithAction(std::vector<ListItem> items, ListFilter filter,
                          ListAction action) override;

  // Told, on the main queue, how many callbacks (filter texts and the
  // chosen item) went to the extension once an action was sent; without it
  // the run ends at once.
  void setOnActionSent(std::function<void(std::size_t callbacksSent)> onActionSent) {
    onActionSent_ = std::move(onActionSent);
  }

 private:
  void show(std::vector<ListItem> items, ListFilter filter, ListAction action);
  void sendFilterIfChanged();
  void pollKeys();
  void handleKey(int key);
  void handleCharacter(char32_t character);
  void filterTextChanged();
  void moveSelection(long delta);
  void draw();

  Finish finish_;
  ListAction action_;
  std::function<void(std::size_t)> onActionSent_;
  std::size_t callbacksSent_ = 0;
  bool active_ = false;
  std::vector<ListItem> items_;
  ListFilter filter_;
  std::string filterText_;
  std::optional<std::string> sentFilterText_;
  std::size_t selection_ = 0;
  std::size_t firstShown_ = 0;  // index of the item on the first list row
  bool listShown_ = false;
  std::optional<ListItem> chosen_;
};

}  // namespace nimbrel::cli

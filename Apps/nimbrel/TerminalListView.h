#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "API/ListFuzzyFilter.h"
#include "API/NimbrelExtensionView.h"
#include "Foundation/Result.h"
#include "ListRows.h"
#include "TerminalListDrawing.h"

namespace nimbrel::cli {

// The interactive list of `nimbrel run` on a terminal (ncurses): a filter
// line (the list's placeholder while it is empty, a spinner at its end while
// the list is loading), then how many items show (with a one-line hint of
// the keys when there is no footer), then the items grouped
// under their section titles, each with its icon, title, subtitle and
// accessories (right-aligned, clipped to a third of the row), scrolled so
// that the selection ("> " before it, in reverse video) is always on screen.
// The selected item's detail shows in a pane beside the list on a wide
// terminal and below it otherwise; a footer lists the selected item's keys.
//
// Typing edits the filter text (any UTF-8 text; Backspace removes one
// user-perceived character). A list that the host filters narrows at once
// (fuzzy, with the matched characters highlighted); otherwise each change
// goes to the extension through the shown list's filter callback (a text
// typed while the extension has not yet answered the previous one goes with
// the next list). Up/Down, PageUp/PageDown and Home/End move the selection;
// Enter runs the selected item's default action; Tab or Ctrl+K opens the
// menu of its actions (Up/Down, Enter to run one, Escape to close); an
// action's shortcut runs it directly. Escape or Ctrl-C ends the run.
//
// Running an action gives the terminal back and prints the item as one JSON
// line (with "action" naming the action, for an item that has actions). An
// action the host does itself (copy, paste, open) goes to `builtInAction`
// and ends the run; any other goes to the list's action callback, and
// `onActionSent` then decides when the run ends (without either, the run
// ends at once). A resized terminal is drawn again at its new size.
//
// Characters are read and drawn as UTF-8, which needs `prepareProcess`.
//
// Everything but the `NimbrelExtensionView` operations runs on the main
// queue; those may come from any thread and hop there. Held by a
// `shared_ptr`.
class TerminalListView final : public NimbrelExtensionView,
                               public std::enable_shared_from_this<TerminalListView> {
 public:
  // `finish(status, message)` ends the run (main queue).
  using Finish = std::function<void(int status, std::string message)>;
  // Does an action that needs no extension (main queue); a failure's text
  // is shown on the count line and the run goes on.
  using BuiltInAction = std::function<Result<void>(const ItemAction& action)>;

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
  void present(ListPresentation presentation) override;
  void updateList(List list) override;

  // Told, on the main queue, how many callbacks (filter texts and the
  // chosen item) went to the extension once an action was sent; without it
  // the run ends at once.
  void setOnActionSent(std::function<void(std::size_t callbacksSent)> onActionSent) {
    onActionSent_ = std::move(onActionSent);
  }
  // Where copy, paste and open actions go; without it they end the run
  // having done nothing. Call before `start`.
  void setBuiltInAction(BuiltInAction builtInAction) { builtInAction_ = std::move(builtInAction); }
  // For a command without a user interface: the terminal is never taken,
  // and each list shown or updated prints its items as lines of text
  // (title, subtitle and accessories) on standard output. Main queue.
  void printLines() { printsLines_ = true; }
  // Shows `line` (an extension's notice) on the count line until the filter
  // text changes; printed on standard error while the view does not hold
  // the terminal. Any thread.
  void showNotice(std::string line);
  // The filter text the view starts with (the launch argument), sent with
  // the first list that takes filter texts. Call before `start`.
  void setFilterText(std::string text) { filterText_ = std::move(text); }

 private:
  void show(ListPresentation presentation);
  void replaceList(List list);
  void refilter();
  void sendFilterIfChanged();
  void pollKeys();
  void handleKey(int key);
  void handleCharacter(char32_t character);
  void handleMenuKey(int key);
  bool runShortcut(char32_t key, bool alt);
  void runAction(std::size_t actionIndex);
  void filterTextChanged();
  void moveSelection(long delta);
  const ListItem* selectedItem() const;
  void draw();

  Finish finish_;
  BuiltInAction builtInAction_;
  ItemActionHandler action_;
  std::function<void(std::size_t)> onActionSent_;
  std::size_t callbacksSent_ = 0;
  bool active_ = false;
  std::optional<List> list_;
  std::optional<ListFuzzyFilter> hostFilter_;
  ShownList shown_;
  ListFilter filter_;
  std::string filterText_;
  std::optional<std::string> sentFilterText_;
  std::string status_;
  ListScreen screen_;
  int pollsSinceSpin_ = 0;
  std::optional<std::string> chosenLine_;
  bool printsLines_ = false;
};

}  // namespace nimbrel::cli

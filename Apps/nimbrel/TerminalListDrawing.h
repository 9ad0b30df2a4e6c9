#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "API/ListModel.h"
#include "ListRows.h"

namespace nimbrel::cli {

// What the interactive list shows; the view owns it and the drawing reads
// it (and moves `firstRow` to keep the selection on screen).
struct ListScreen {
  const List* list = nullptr;        // null until the extension shows one
  const ShownList* shown = nullptr;  // the rows of `list` that pass the filter
  std::string_view filterText;
  std::size_t selection = 0;                 // place in shown->items
  std::size_t firstRow = 0;                  // the row of shown->rows on the first list line
  std::optional<std::size_t> menuSelection;  // the action menu is open on this action
  int spinnerFrame = 0;
  std::string_view status;  // a note after the item count (a failed action)
  // What the items of `list` use, found once per list by `setList`.
  bool icons = false;
  bool details = false;
  bool actions = false;

  // Sets `list` and the flags above from its items.
  void setList(const List* shownList);
};

// The screen's layout at its current size: the filter line, the count
// line, the list, a detail pane at the side (wide terminals) or below, and
// a footer of keys when an item has actions.
struct ListScreenLayout {
  int rows = 0;
  int columns = 0;
  int listTop = 2;
  int listRows = 0;
  int listColumns = 0;
  bool detailAtSide = false;
  bool detailBelow = false;
  int detailTop = 0;  // first line of the pane (below: its separator line)
  int detailLeft = 0;
  int detailRows = 0;
  int detailColumns = 0;
  bool footer = false;
};

// The layout of `screen` on a terminal of `rows` x `columns`. Pure.
ListScreenLayout layoutListScreen(const ListScreen& screen, int rows, int columns);

// Draws `screen` on the whole terminal (ncurses) and leaves the cursor at
// the end of the filter text. Main queue.
void drawListScreen(ListScreen& screen);

// The key names of the footer: "enter", "tab", "ctrl+o" shown as "^O".
std::string shortcutLabel(std::string_view shortcut);

}  // namespace nimbrel::cli

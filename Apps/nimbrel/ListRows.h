#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "API/ListFuzzyFilter.h"
#include "API/ListModel.h"

namespace nimbrel::cli {

// The rows a list view shows: the items that pass the filter, grouped under
// their section titles. Sections come in the order of their first shown
// item; inside a section the items keep the order they came in (best match
// first when filtered). Items without a section form a group without a
// title. Pure; any thread.
struct ShownRow {
  enum class Kind { section, item };
  Kind kind = Kind::item;
  std::size_t item = 0;  // section: the first item under it; item: its place in `items`
};

struct ShownList {
  // The items in the order they show; `index` is the place in the list.
  std::vector<ItemMatch> items;
  std::vector<ShownRow> rows;
  // The row of each shown item.
  std::vector<std::size_t> itemRows;
};

// Groups `matches` (into `list`) as described above.
ShownList arrangeBySection(const std::vector<ListItem>& list, std::vector<ItemMatch> matches);

// Every item of `list`, in order, without highlights.
std::vector<ItemMatch> everyItem(const std::vector<ListItem>& list);

}  // namespace nimbrel::cli

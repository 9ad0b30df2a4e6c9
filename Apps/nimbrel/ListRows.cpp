/*
 * Works out the order and the rows in which a list is displayed. Matches are first collected into
 * groups by section, as positions into the match list, and then laid out group by group with a
 * title row ahead of each titled group.
 */
#include "ListRows.h"

#include <optional>
#include <string_view>
#include <unordered_map>

namespace nimbrel::cli {

std::vector<ItemMatch> everyItem(const std::vector<ListItem>& list) {
  std::vector<ItemMatch> matches(list.size());
  for (std::size_t index = 0; index < list.size(); ++index) matches[index].index = index;
  return matches;
}

ShownList arrangeBySection(const std::vector<ListItem>& list, std::vector<ItemMatch> matches) {
  // The places of the matches of each section, sections in order of first
  // appearance; the group without a title has the key of no section.
  std::unordered_map<std::string_view, std::size_t> titled;
  // Kept apart from the titled groups, so an item with an empty title is not mixed with items that
  // have no section.
  std::optional<std::size_t> untitled;
  std::vector<const std::optional<std::string>*> titles;
  std::vector<std::vector<std::size_t>> groups;
  // Sections A, B, A, none, B give the groups A {0, 2}, B {1, 4} and untitled {3}. The rows are
  // then A, two items, B, two items and one item, and `itemRows` is 1, 2, 4, 5, 6.
  for (std::size_t place = 0; place < matches.size(); ++place) {
    const auto& section = list[matches[place].index].section;
    std::size_t group = groups.size();
    if (section) {
      // Inserts the next free group number only for a new title; a known title gives back its
      // existing group.
      group = titled.try_emplace(*section, groups.size()).first->second;
    } else {
      if (!untitled) untitled = groups.size();
      group = *untitled;
    }
    if (group == groups.size()) {
      groups.emplace_back();
      titles.push_back(&section);
    }
    groups[group].push_back(place);
  }

  ShownList shown;
  shown.items.reserve(matches.size());
  shown.rows.reserve(matches.size() + groups.size());
  shown.itemRows.reserve(matches.size());
  for (std::size_t group = 0; group < groups.size(); ++group) {
    // The title row goes in before its items, so the current item count is the place of the first
    // item under it.
    if (titles[group]->has_value())
      shown.rows.push_back({ShownRow::Kind::section, shown.items.size()});
    for (const std::size_t place : groups[group]) {
      shown.itemRows.push_back(shown.rows.size());
      shown.rows.push_back({ShownRow::Kind::item, shown.items.size()});
      // Moving is fine because each place belongs to exactly one group.
      shown.items.push_back(std::move(matches[place]));
    }
  }
  return shown;
}

}  // namespace nimbrel::cli

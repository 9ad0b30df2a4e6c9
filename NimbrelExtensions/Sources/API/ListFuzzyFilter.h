#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "API/ListModel.h"

namespace nimbrel {

// The host's filter of lists that leave filtering to it: a filter text is
// split at white space into terms, and an item matches when every term is a
// fuzzy match (its characters in order, not necessarily adjacent, case
// folded) of its title, subtitle or keywords. Matches score higher for
// adjacent characters, for characters at word starts, for fewer skipped
// characters and for matching the title. Positions count characters (code
// points) of the field, so a view can highlight them as it draws. Pure;
// safe from any thread.

// One term against one text: the score and the matched characters'
// positions, or nothing when `term` is no subsequence of `text` (an empty
// term matches with score 0 and no positions).
struct FuzzyMatch {
  int score = 0;
  std::vector<std::uint32_t> positions;
  bool operator==(const FuzzyMatch&) const = default;
};
std::optional<FuzzyMatch> fuzzyMatch(std::string_view term, std::string_view text);

// One item that matched a filter text.
struct ItemMatch {
  std::size_t index = 0;  // into the filtered items
  int score = 0;
  std::vector<std::uint32_t> titlePositions;
  std::vector<std::uint32_t> subtitlePositions;
};

// The items of one list prepared for repeated filtering (their texts case
// folded once). Keeps the last result, so a text that extends the last one
// looks only at the items that matched it. Not synchronised: one thread.
class ListFuzzyFilter {
 public:
  explicit ListFuzzyFilter(const std::vector<ListItem>& items);

  // The items matching `text`, best first, ties in list order; every item,
  // in list order and without positions, for a text of only white space.
  std::vector<ItemMatch> filter(std::string_view text);

  std::size_t itemCount() const { return fields_.size() / kFieldsPerItem; }

 private:
  static constexpr std::size_t kFieldsPerItem = 3;  // title, subtitle, keywords
  struct Span {
    std::uint32_t begin = 0;
    std::uint32_t length = 0;
  };
  std::u32string_view field(std::size_t item, std::size_t which) const;

  std::u32string folded_;     // every field's folded text, one after another
  std::vector<Span> fields_;  // kFieldsPerItem per item
  std::string lastText_;
  std::vector<std::size_t> lastMatches_;  // item indices that matched lastText_
  bool hasLast_ = false;
};

}  // namespace nimbrel

#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Foundation/Value.h"

namespace nimbrel {

// Text with attributes over ranges of it: UTF-8 text and its attribute
// runs. Positions and lengths count characters (extended grapheme clusters),
// as everywhere in the kit's text operations. Runs may overlap or leave text
// bare; nothing checks them against the text. A plain value.
struct NSAttributedString {
  // [location, location + length) in characters.
  struct Range {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const Range&) const = default;
  };
  struct Run {
    Range range;
    Dictionary attributes;
    bool operator==(const Run&) const = default;
  };

  std::string string;
  std::vector<Run> runs;

  // The number of characters of `string`.
  std::size_t length() const;
  // The range from 0 over the whole text.
  Range fullRange() const { return Range{0, length()}; }
  bool operator==(const NSAttributedString&) const = default;
};

}  // namespace nimbrel

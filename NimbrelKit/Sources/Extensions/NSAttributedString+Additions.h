#pragma once

#include <string>
#include <vector>

#include "Foundation/Value.h"
#include "Regex/NSRegularExpression.h"

namespace nimbrel {

// Text with attributes over ranges of it: the UTF-8 text and its runs, each
// a byte range (the ranges regular-expression matches give) with a
// dictionary of attributes. Runs may overlap or leave text bare; nothing
// checks them against the text. A plain value.
struct NSAttributedString {
  struct Run {
    TextRange range;
    Dictionary attributes;
    bool operator==(const Run&) const = default;
  };

  std::string string;
  std::vector<Run> runs;

  // The range from 0 over the whole text (its length in bytes).
  TextRange fullRange() const { return TextRange{0, string.size()}; }
  bool operator==(const NSAttributedString&) const = default;
};

}  // namespace nimbrel

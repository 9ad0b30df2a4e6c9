/*
 * Counts the text's characters by splitting it afresh on each call.
 */
#include "Extensions/NSAttributedString+Additions.h"
#include "Extensions/String+Additions.h"

namespace nimbrel {

std::size_t NSAttributedString::length() const { return characters(string).size(); }

}  // namespace nimbrel

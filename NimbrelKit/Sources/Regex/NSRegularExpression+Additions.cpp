/*
 * Turns the Result of `NSRegularExpression::make` into a plain value: a failed compile ends in
 * `fatalError`, so the value is taken only when there is one.
 */
#include <string>

#include "Foundation/Precondition.h"
#include "Regex/NSRegularExpression+Additions.h"

namespace nimbrel {

NSRegularExpression caseInsensitiveRegularExpression(std::string_view pattern) {
  Result<NSRegularExpression> compiled =
      NSRegularExpression::make(pattern, NSRegularExpression::caseInsensitive);
  if (!compiled) {
    fatalError("Invalid regular expression " + std::string(pattern) + ": " +
               compiled.error().description());
  }
  return std::move(compiled).value();
}

}  // namespace nimbrel

/*
 * Stores a parse failure's reason and position and composes the readable message only on request.
 */
#include "JSON/JSONSyntaxError.h"

#include <utility>

namespace nimbrel {

JSONSyntaxError::JSONSyntaxError(std::string reason, std::size_t offset, std::size_t line,
                                 std::size_t column, std::string parserMessage)
    : reason_(std::move(reason)),
      offset_(offset),
      line_(line),
      column_(column),
      parserMessage_(std::move(parserMessage)) {}

std::string JSONSyntaxError::description() const {
  std::string text = reason_ + " around line " + std::to_string(line_) + ", column " +
                     std::to_string(column_) + " (byte offset " + std::to_string(offset_) + ")";
  // The period is added here, so the parser's message follows as a sentence of its own; without
  // one the text ends at the offset.
  if (!parserMessage_.empty()) text += ". " + parserMessage_;
  return text;
}

}  // namespace nimbrel

/*
 * Joins an error's location, message and stack into one text, leaving out the column whenever the
 * line is unknown.
 */
#include "JavaScript/JSErrorReport.h"

namespace nimbrel {

std::string JSErrorReport::description() const {
  std::string text;
  if (!sourceURL.empty()) {
    text.append(sourceURL);
    if (line) text.append(":").append(std::to_string(*line));
    if (line && column) text.append(":").append(std::to_string(*column));
    text.append(": ");
  }
  text.append(message);
  if (!stack.empty()) text.append("\n").append(stack);
  return text;
}

}  // namespace nimbrel

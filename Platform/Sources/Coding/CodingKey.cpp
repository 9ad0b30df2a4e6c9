/*
 * Builds a coding key from a position, keeping it both as text ("Index 0") and as a number, and
 * joins a path's key texts with arrows.
 */
#include "Coding/CodingKey.h"

namespace nimbrel {

CodingKey CodingKey::index(std::size_t position) {
  CodingKey key("Index " + std::to_string(position));
  key.intValue = static_cast<std::int64_t>(position);
  return key;
}

std::string codingPathText(const CodingPath& path) {
  std::string text;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += " -> ";
    text += path[i].stringValue;
  }
  return text;
}

}  // namespace nimbrel

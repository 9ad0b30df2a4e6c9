/*
 * Views raw bytes as characters in place; the caller's `Data` keeps ownership.
 */
#include "Packaging/FileContents.h"

namespace nimbrel {

std::string_view textView(const Data& bytes) {
  if (bytes.empty()) return std::string_view("", 0);
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace nimbrel

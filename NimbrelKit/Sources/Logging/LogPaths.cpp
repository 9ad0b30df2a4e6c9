/*
 * Derives short names for log lines from source paths by plain text search on "/", without
 * touching the file system.
 */
#include "Logging/LogPaths.h"

namespace nimbrel {

// Walks the components left to right, remembering the one before: "a/NimbrelKit/Sources/x.cpp"
// gives "NimbrelKit". A path that starts with "Sources" ends the search at once, even if "Tests"
// follows later.
std::optional<std::string> packageName(std::string_view path) {
  std::string_view previous;
  bool first = true;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view component = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (component == "Sources" || component == "Tests") {
      if (first) return std::nullopt;
      return std::string(previous);
    }
    if (slash == std::string_view::npos) return std::nullopt;
    previous = component;
    first = false;
    start = slash + 1;
  }
}

std::string_view lastPathComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void appendShortFileName(std::string& out, std::string_view path) {
  std::string_view name = lastPathComponent(path);
  while (true) {
    const std::size_t found = name.find(kSourceFileExtension);
    // When nothing more is found, `found` is npos and this appends the whole remainder. Removed
    // pieces are not rescanned after joining: "x.c.cpppp" becomes "x.cpp".
    out.append(name.substr(0, found));
    if (found == std::string_view::npos) return;
    name.remove_prefix(found + kSourceFileExtension.size());
  }
}

std::string shortFileName(std::string_view path) {
  std::string name;
  appendShortFileName(name, path);
  return name;
}

}  // namespace nimbrel

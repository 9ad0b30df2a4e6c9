#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nimbrel::bench {

// Merges named figures into the JSON object stored at `path`: existing keys
// that are not among `figures` are kept as they were, the figures replace or
// add theirs. A missing file starts as an empty object. Returns an error text,
// empty on success; a file that is not a JSON object is left untouched.
std::string mergeSummary(const std::string& path,
                         const std::vector<std::pair<std::string, double>>& figures);

}  // namespace nimbrel::bench

#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nimbrel::bench {

// Merges named figures into the JSON object stored at `path`, creating the
// file when it is missing. Keys already there that are not among `figures`
// keep their values and order; the figures replace or add theirs (a
// non-finite figure is written as null). Returns an error text, empty on
// success; a file that does not hold a JSON object is left untouched.
std::string mergeExtensionsSummary(const std::string& path,
                                   const std::vector<std::pair<std::string, double>>& figures);

}  // namespace nimbrel::bench

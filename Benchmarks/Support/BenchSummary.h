#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nimbrel::bench {

// Merges named figures into the JSON object stored at `path` (by convention
// build/bench/summary.json, passed with --summary): keys that are not among
// `figures` keep their values and places, the figures replace or append
// theirs. A missing or empty file starts as an empty object; missing parent
// directories are made. The file is replaced atomically, so benchmarks run
// one after another never see half a file. Non-finite figures are stored as
// null. Returns an error text, empty on success; a file that is not a JSON
// object is left untouched.
std::string mergeSummary(const std::string& path,
                         const std::vector<std::pair<std::string, double>>& figures);

}  // namespace nimbrel::bench

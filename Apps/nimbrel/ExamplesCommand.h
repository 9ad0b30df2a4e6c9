#pragma once

#include <string>
#include <vector>

namespace nimbrel::cli {

// `nimbrel examples`: the names of the example packages of the resource
// bundle, one per line, sorted. Returns 2 for any argument.
int runExamplesCommand(const std::vector<std::string>& arguments);

}  // namespace nimbrel::cli

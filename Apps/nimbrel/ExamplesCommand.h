#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace nimbrel::cli {

// `nimbrel examples`: the names of the example packages of the resource
// bundle, one per line, sorted. Returns 2 for any argument.
int runExamplesCommand(const std::vector<std::string>& arguments);

// Writes the usage text of `nimbrel examples` to `stream`.
void printExamplesUsage(std::FILE* stream);

}  // namespace nimbrel::cli

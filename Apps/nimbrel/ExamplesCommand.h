#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Foundation/Result.h"

namespace nimbrel::cli {

// `nimbrel examples`: the names of the example packages of the resource
// bundle, one per line, sorted. Returns 2 for any argument.
int runExamplesCommand(const std::vector<std::string>& arguments);

// The names of the complete example packages (a directory with both
// package files) of the resource bundle, sorted; fails with the reason when
// the examples directory cannot be read.
Result<std::vector<std::string>> exampleNames();

// Writes the usage text of `nimbrel examples` to `stream`.
void printExamplesUsage(std::FILE* stream);

}  // namespace nimbrel::cli

#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace nimbrel::cli {

// `nimbrel package <directory> [-o FILE]`: the package JSON of an extension
// directory (package.json and index.js, with the entry point's SHA-256 in
// "sha256"), written to FILE or, followed by a newline, to standard output.
// Returns 1 with one line on standard error when the directory does not make
// a package or FILE cannot be written; 2 for bad arguments.
int runPackageCommand(const std::vector<std::string>& arguments);

// Writes the usage text of `nimbrel package` to `stream`.
void printPackageUsage(std::FILE* stream);

}  // namespace nimbrel::cli

#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace nimbrel::cli {

// `nimbrel new <directory>`: writes a starting extension package there, the
// list example with filtering: package.json (named after the directory, with
// a user interface) and index.js (the "list" example's entry point from the
// resource bundle), so that `nimbrel run <directory>` runs it as it is.
// The directory is made when missing (with its parents); an existing one
// must hold neither file, so nothing of the user's is ever overwritten.
// Returns 0 after printing what to run next, 1 with one line on standard
// error when the directory is not usable or a file cannot be written (a
// package.json written before a failing index.js is removed again), 2 for
// bad arguments.
int runNewCommand(const std::vector<std::string>& arguments);

// Writes the usage text of `nimbrel new` to `stream`.
void printNewUsage(std::FILE* stream);

}  // namespace nimbrel::cli

#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace nimbrel::cli {

// `nimbrel info [--json]`: what a bug report needs to know about this
// installation: the app's flavor, version and bundle identifier, its
// application-support and cache directories, the operating system, the
// device model, the locale and where the logs go. Text lines by default, one
// JSON object with --json. Returns 0, 1 when the JSON cannot be written, 2
// for any other argument.
int runInfoCommand(const std::vector<std::string>& arguments);

// Writes the usage text of `nimbrel info` to `stream`.
void printInfoUsage(std::FILE* stream);

}  // namespace nimbrel::cli

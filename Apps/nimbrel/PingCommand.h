#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace nimbrel::cli {

// `nimbrel ping [--timeout SECONDS]`: connects to the extension host
// (starting it on demand) and prints its answer. Returns 1 with one line on
// standard error when the service cannot be reached, the link is lost, or no
// answer comes in time (default 10 s); 2 for bad arguments.
int runPingCommand(const std::vector<std::string>& arguments);

// Writes the usage text of `nimbrel ping` to `stream`.
void printPingUsage(std::FILE* stream);

}  // namespace nimbrel::cli

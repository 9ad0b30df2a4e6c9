#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace nimbrel::cli {

// `nimbrel defaults`: reads and writes the user-defaults store the way the
// platform's defaults tool does.
//   read <domain> [<key>]      the domain as property-list text, or one value
//   write <domain> <key> [-int|-integer|-float|-bool|-boolean|-string] <value>
//   delete <domain> [<key>]
//   domains                     the domain names, comma-separated
// The store directory is `UserDefaults::defaultDirectory()`, so
// NIMBREL_DEFAULTS_DIR chooses it. Prints results on stdout and messages on
// stderr; returns 0 on success, 1 when the domain or key does not exist or
// the store fails, 2 (after the usage text, having written nothing) for bad
// arguments.
int runDefaultsCommand(const std::vector<std::string>& arguments);

// Writes the usage text of `nimbrel defaults` to `stream`.
void printDefaultsUsage(std::FILE* stream);

}  // namespace nimbrel::cli

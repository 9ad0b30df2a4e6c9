#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::cli {

// One subcommand of the nimbrel CLI: its name, a one-line summary for the
// help text, its entry point, which gets the arguments after its name and
// returns the process exit status (0 success, 1 failure, 2 usage error),
// and the writer of its usage text (to standard output for --help, to
// standard error before a usage error).
struct Subcommand {
  std::string_view name;
  std::string_view summary;
  int (*run)(const std::vector<std::string>& arguments);
  void (*printUsage)(std::FILE* stream);
};

}  // namespace nimbrel::cli

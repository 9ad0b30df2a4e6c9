#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::cli {

// One subcommand of the nimbrel CLI: its name, a one-line summary for the
// help text, and its entry point, which gets the arguments after its name
// and returns the process exit status (0 success, 1 failure, 2 usage error).
struct Subcommand {
  std::string_view name;
  std::string_view summary;
  int (*run)(const std::vector<std::string>& arguments);
};

}  // namespace nimbrel::cli

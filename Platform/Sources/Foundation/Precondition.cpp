#include "Foundation/Precondition.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace nimbrel {

void fatalError(std::string_view message, std::source_location location) {
  std::string line = "Fatal error: ";
  line.append(message);
  line += " (";
  line += location.file_name();
  line += ":" + std::to_string(location.line()) + ")\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace nimbrel

/*
 * Writes a fatal message with its source location to stderr, then aborts the process.
 */
#include "Foundation/Precondition.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace nimbrel {

void fatalError(std::string_view message, const char* file, unsigned line) {
  std::string text = "Fatal error: ";
  text.append(message);
  text += " (";
  text += file;
  text += ':';
  text += std::to_string(line);
  text += ")\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Flushed by hand, since abort() need not flush stdio buffers.
  std::fflush(stderr);
  std::abort();
}

}  // namespace nimbrel

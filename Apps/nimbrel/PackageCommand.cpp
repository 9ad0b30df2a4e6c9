/*
 * Builds the package JSON of a directory wholly in memory before any output is opened. A package
 * that cannot be read or encoded therefore leaves an existing output file as it was.
 */
#include "PackageCommand.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "Packaging/PackageFiles.h"

namespace nimbrel::cli {

void printPackageUsage(std::FILE* stream) {
  std::fputs("usage: nimbrel package <directory> [-o FILE]\n", stream);
}

int runPackageCommand(const std::vector<std::string>& arguments) {
  std::optional<std::string> directory;
  std::optional<std::string> output;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    // A "-o" that comes last or a second time fails this test, and its dash keeps it from being
    // taken as the directory, so it ends in the usage text.
    if (arguments[index] == "-o" && index + 1 < arguments.size() && !output) {
      output = arguments[++index];
    } else if (!directory && !arguments[index].starts_with("-")) {
      directory = arguments[index];
    } else {
      // An unset directory is the mark of bad arguments, so one already found is dropped: "demo
      // -x" returns 2.
      directory.reset();
      break;
    }
  }
  if (!directory) {
    printPackageUsage(stderr);
    return 2;
  }

  auto package = packageFromDirectory(*directory);
  if (!package) {
    std::fprintf(stderr, "nimbrel package: %s\n", package.error().localizedDescription().c_str());
    return 1;
  }
  auto json = package->toJSON();
  if (!json) {
    std::fprintf(stderr, "nimbrel package: %s\n", json.error().localizedDescription().c_str());
    return 1;
  }
  if (!output) {
    std::fwrite(json->data(), 1, json->size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  std::ofstream file(*output, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(json->data()),
             static_cast<std::streamsize>(json->size()));
  // Closing writes out what is still buffered, so the test below also catches a late write error.
  file.close();
  if (!file) {
    std::fprintf(stderr, "nimbrel package: cannot write %s\n", output->c_str());
    return 1;
  }
  return 0;
}

}  // namespace nimbrel::cli

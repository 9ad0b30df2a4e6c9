/*
 * Finds the example packages inside the resource bundle and prints their names. `exampleNames`
 * does the search and returns either a sorted list or an error, which `runExamplesCommand` turns
 * into output and an exit status.
 */
#include "ExamplesCommand.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Errors/NimbrelError.h"
#include "Packaging/PackageFiles.h"
#include "Packaging/ResourceBundle.h"
#include "UsageErrors.h"

namespace nimbrel::cli {

void printExamplesUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel examples\n"
      "\n"
      "Lists the example packages that come with nimbrel, one name per line; give a\n"
      "name to `nimbrel run`.\n"
      "\n"
      "example:\n"
      "  nimbrel examples\n",
      stream);
}

Result<std::vector<std::string>> exampleNames() {
  const std::filesystem::path examples = resourceBundle().resourcePath() / "examples";
  std::vector<std::string> names;
  std::error_code error;
  // With an error code the constructor does not throw: a directory that cannot be opened gives an
  // empty loop, and `error` is looked at afterwards.
  for (const auto& entry : std::filesystem::directory_iterator(examples, error)) {
    // Kept apart from `error`, so an entry that cannot be examined is left out instead of failing
    // the whole listing.
    std::error_code ignored;
    // Only complete examples: a directory with both package files.
    if (std::filesystem::is_regular_file(entry.path() / kPackageManifestFileName, ignored) &&
        std::filesystem::is_regular_file(entry.path() / kPackageEntryPointFileName, ignored)) {
      names.push_back(entry.path().filename().string());
    }
  }
  if (error) return NimbrelError("cannot read " + examples.string() + ": " + error.message());
  // A directory iterator yields entries in no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

int runExamplesCommand(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) {
    return usageError("examples", "examples takes no arguments, got " + inQuotes(arguments[0]),
                      printExamplesUsage);
  }
  auto names = exampleNames();
  if (!names) {
    std::fprintf(stderr, "nimbrel examples: %s\n", names.error().localizedDescription().c_str());
    return 1;
  }
  for (const std::string& name : *names) std::printf("%s\n", name.c_str());
  return 0;
}

}  // namespace nimbrel::cli

/*
 * Turns an extension directory into a single package JSON. The directory is loaded as a package,
 * its permissions are checked, and the manifest keys that the package record leaves out are merged
 * back in. Output starts after all of that has succeeded, so a failing directory leaves standard
 * output and the -o file untouched.
 */
#include "PackageCommand.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "FileSystem/Files.h"
#include "JSON/JSONParser.h"
#include "JSON/JSONWriter.h"
#include "Packaging/ExtensionPermissions.h"
#include "Packaging/PackageFiles.h"
#include "UsageErrors.h"

namespace nimbrel::cli {

void printPackageUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel package <directory> [-o FILE]\n"
      "\n"
      "Writes the package JSON of the extension in the directory (its package.json\n"
      "and index.js, with the digest of the source): the form `nimbrel run` also\n"
      "takes.\n"
      "\n"
      "options:\n"
      "  -o FILE  write the JSON to FILE (replaced whole) instead of standard output\n"
      "\n"
      "example:\n"
      "  nimbrel package ./my-extension -o my-extension.package.json\n",
      stream);
}

namespace {

int packageUsageError(const std::string& problem) {
  return usageError("package", problem, printPackageUsage);
}

// The package as JSON, its manifest carrying the keys of package.json that
// the manifest record does not know ("permissions" and the like), so that
// they travel with it: the host reads them from a package file's manifest.
Result<Data> withOptionalKeys(const ExtensionPackage& package, const std::string& directory) {
  // Encodes the package, then parses the result again to get a tree that can be edited. A failure
  // of this first encoding is the one error passed on; after it, each step that does not work out
  // returns the plain encoding.
  auto json = package.toJSON();
  if (!json) return json;
  auto written = readFileText(std::filesystem::path(directory) / kPackageManifestFileName,
                              ExtensionPackage::kMaximumEncodedSize);
  auto declared = written ? parseJSON(*written) : Result<Value>(written.error());
  // Points into `declared`, which therefore has to live until the loop below is done. Null covers
  // a package.json that could not be read, did not parse or is not an object.
  const Dictionary* keys = declared ? declared->dictionaryValue() : nullptr;
  if (keys == nullptr) return json;
  auto encoded =
      parseJSON(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
  if (!encoded) return json;
  Dictionary* top = encoded->dictionaryValue();
  Value* manifestValue = top != nullptr ? top->find("manifest") : nullptr;
  // Points into the tree held by `encoded`, so what the loop sets is what writeJSON(*encoded)
  // writes.
  Dictionary* manifest = manifestValue != nullptr ? manifestValue->dictionaryValue() : nullptr;
  if (manifest == nullptr) return json;
  for (const auto& [key, value] : *keys) {
    // Keys already encoded win. If the encoded manifest has "name" and package.json has "name" and
    // "permissions", only "permissions" is copied over.
    if (!manifest->contains(key)) manifest->set(key, value);
  }
  auto text = writeJSON(*encoded);
  if (!text) return json;
  return Data(text->begin(), text->end());
}

}  // namespace

int runPackageCommand(const std::vector<std::string>& arguments) {
  std::optional<std::string> directory;
  std::optional<std::string> output;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument == "-o") {
      // Looks ahead before ++index below takes the next argument as the file name. That argument
      // is not checked for a leading "-", so `-o -x` writes to a file called -x.
      if (index + 1 == arguments.size()) {
        return packageUsageError("-o needs a file name after it, as in -o list.package.json");
      }
      if (output) return packageUsageError("-o is given twice");
      output = arguments[++index];
    } else if (argument.starts_with("-")) {
      return packageUsageError("unknown option " + inQuotes(argument));
    } else if (directory) {
      return packageUsageError("one directory at a time: got " + inQuotes(*directory) +
                               " and then " + inQuotes(argument));
    } else {
      directory = argument;
    }
  }
  // Tested after the loop, so -o FILE may stand before or after the directory.
  if (!directory) {
    return packageUsageError(
        "which directory? Give the directory of the package, as in "
        "nimbrel package ./my-extension");
  }

  auto package = packageFromDirectory(*directory);
  if (!package) {
    std::fprintf(stderr, "nimbrel package: %s\n", package.error().localizedDescription().c_str());
    return 1;
  }
  // The permissions are not used further; reading them makes a malformed key stop the packaging
  // here, before the merge copies it into the output.
  auto permissions = permissionsOfPackage(*directory);
  if (!permissions) {
    std::fprintf(stderr, "nimbrel package: %s\n",
                 permissions.error().localizedDescription().c_str());
    return 1;
  }
  auto json = withOptionalKeys(*package, *directory);
  if (!json) {
    std::fprintf(stderr, "nimbrel package: %s\n", json.error().localizedDescription().c_str());
    return 1;
  }
  if (!output) {
    std::fwrite(json->data(), 1, json->size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  // A view on the bytes in `json`, so `json` must stay alive and unchanged until the write is
  // over.
  const std::string_view bytes(reinterpret_cast<const char*>(json->data()), json->size());
  if (auto written = writeFileAtomically(*output, bytes); !written) {
    std::fprintf(stderr, "nimbrel package: cannot write %s: %s\n", output->c_str(),
                 written.error().localizedDescription().c_str());
    return 1;
  }
  return 0;
}

}  // namespace nimbrel::cli

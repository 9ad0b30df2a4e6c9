/*
 * Turns the user's installed extensions into the records that search works from. The list from the
 * store is filtered first, so manifests are parsed and file times read only for entries that
 * passed. Trouble with one package's files costs that entry its optional details, not its place in
 * the list; only a failure of the store empties the result.
 */
#include "Search/SearchableExtension.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "ExtensionsLogging/ExtensionsCategory.h"
#include "FileSystem/Files.h"
#include "JSON/JSONParser.h"
#include "Packaging/InstalledExtensions.h"
#include "Packaging/PackageFiles.h"

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;

std::int64_t packageStamp(const std::filesystem::path& directory) {
  std::int64_t latest = 0;
  for (const char* name : {kPackageManifestFileName, "index.js"}) {
    std::error_code error;
    const auto changed = std::filesystem::last_write_time(directory / name, error);
    // A file whose time cannot be read is passed over, so the other one alone can still set the
    // stamp.
    if (error) continue;
    latest = std::max<std::int64_t>(
        latest,
        std::chrono::duration_cast<std::chrono::nanoseconds>(changed.time_since_epoch()).count());
  }
  return latest;
}

}  // namespace

std::vector<SearchableExtension> installedSearchableExtensions() {
  auto store = InstalledExtensions::ofUser();
  // Carries a failure to open the store into the list's own result, so the one check below covers
  // both.
  auto installed = store ? store->list() : Result<std::vector<InstalledExtension>>(store.error());
  if (!installed) {
    logger->warning("Cannot read the installed extensions", installed.error());
    return {};
  }
  std::vector<SearchableExtension> searchable;
  for (const InstalledExtension& entry : *installed) {
    if (!entry.listing.search || !entry.usable()) continue;
    SearchableExtension extension;
    extension.name = entry.name;
    extension.packageDirectory = entry.directory;
    extension.title = entry.listing.title;
    extension.icon = entry.listing.icon;
    readSearchDeclarations(extension);
    extension.packageStamp = packageStamp(entry.directory);
    searchable.push_back(std::move(extension));
  }
  return searchable;
}

void readSearchDeclarations(SearchableExtension& extension) {
  auto text = readFileText(extension.packageDirectory / kPackageManifestFileName);
  // The fields stay as they were and the caller still lists the extension.
  if (!text) return;
  auto manifest = parseJSON(*text);
  if (!manifest || manifest->dictionaryValue() == nullptr) return;
  const Dictionary& keys = *manifest->dictionaryValue();
  if (const Value* letters = keys.find("searchMinLetters")) {
    // The range is checked before the cast to unsigned: -1 would otherwise wrap to a huge minimum.
    // 0 and 100 are accepted, 101 is not.
    if (auto count = letters->integerValue(); count && *count >= 0 && *count <= 100) {
      extension.minLetterCount = static_cast<std::uint32_t>(*count);
    }
  }
  if (const Value* pattern = keys.find("searchPattern")) {
    if (const std::string* regex = pattern->stringValue(); regex && !regex->empty()) {
      extension.matchPattern = *regex;
    }
  }
}

}  // namespace nimbrel

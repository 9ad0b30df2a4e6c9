#include "Search/SearchableExtension.h"

#include "FileSystem/Files.h"
#include "JSON/JSONParser.h"
#include "Packaging/PackageFiles.h"

namespace nimbrel {

void readSearchDeclarations(SearchableExtension& extension) {
  auto text = readFileText(extension.packageDirectory / kPackageManifestFileName);
  if (!text) return;
  auto manifest = parseJSON(*text);
  if (!manifest || manifest->dictionaryValue() == nullptr) return;
  const Dictionary& keys = *manifest->dictionaryValue();
  if (const Value* letters = keys.find("searchMinLetters")) {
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

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

// An extension that offers its list to desktop search: its name (unique
// among them) and the package directory it runs from, with what its
// manifest says about search.
struct SearchableExtension {
  std::string name;
  std::filesystem::path packageDirectory;
  // Shown beside its results; the name when absent.
  std::optional<std::string> title;
  // A freedesktop icon name or an image file of the package.
  std::optional<std::string> icon;
  // "searchMinLetters": queries shorter than this are not worth sending.
  std::optional<std::uint32_t> minLetterCount;
  // "searchPattern": a regular expression a query must match to be sent.
  std::optional<std::string> matchPattern;
  // When its package.json and index.js last changed (nanoseconds of the
  // later one): a reinstalled or edited extension is a new one, started
  // afresh rather than answering with the code it was started with.
  std::int64_t packageStamp = 0;

  bool operator==(const SearchableExtension&) const = default;
};

// The extensions to search, read afresh on each call; any thread.
using SearchableExtensionSource = std::function<std::vector<SearchableExtension>()>;

// The installed extensions (`InstalledExtensions::ofUser`) whose manifest
// says "search": true and that are usable, sorted by name, with their
// search declarations and package stamp read; none when the store cannot be read (logged).
std::vector<SearchableExtension> installedSearchableExtensions();

// Fills `extension`'s `minLetterCount` and `matchPattern` from the optional
// manifest keys "searchMinLetters" (a whole number from 0 to 100) and
// "searchPattern" (a string) of its package.json. A key that is absent or
// malformed leaves the field empty: a query then goes to the extension as
// if the key were not there.
void readSearchDeclarations(SearchableExtension& extension);

}  // namespace nimbrel

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// How an installed extension presents itself to launchers and pickers: the
// optional manifest keys "title", "description", "icon" and "search", read
// from package.json beside the required keys (`ExtensionManifest` ignores
// them, so hosts that do not know them still read the package). A plain
// value, copied freely and safe to share between threads.
struct ExtensionListing {
  // What people read for the extension; without it, its name.
  std::optional<std::string> title;
  // One sentence about it.
  std::optional<std::string> description;
  // A freedesktop icon name ("edit-find"), or the path of a PNG or SVG file
  // inside the package ("icons/fruit.svg"); see `iconFile`.
  std::optional<std::string> icon;
  // Whether the extension offers its list to desktop search.
  bool search = false;

  // The longest title and description accepted, in bytes of UTF-8.
  static constexpr std::size_t kMaximumTitleSize = 200;
  static constexpr std::size_t kMaximumDescriptionSize = 1000;

  // Reads the keys from a parsed manifest (a dictionary; other keys are
  // ignored). A key that is present must be well formed: a title or
  // description is a non-empty string of at most the sizes above without
  // control characters (they end rows of dmenu-style pickers), an icon a
  // non-empty icon name of letters, digits, ".", "-", "_" and "+", or a
  // relative path inside the package ending in ".png" or ".svg", and
  // "search" true or false. A failure is a `NimbrelError` whose message names
  // the key, as in: the manifest key "title" must be ..., got a number.
  static Result<ExtensionListing> fromManifest(const Value& manifest);
  // The same from package.json bytes; malformed JSON fails as well.
  static Result<ExtensionListing> fromManifestJSON(const Data& json);

  // The package-relative path of the icon when it names a file (it ends in
  // ".png" or ".svg"), else nothing (an icon name, or no icon).
  std::optional<std::filesystem::path> iconFile() const;

  // Checks what the keys say about files of the package in `directory`: an
  // icon file must be a regular PNG or SVG file inside it (links may not
  // leave it). A failure names the key and the file.
  Result<void> checkFiles(const std::filesystem::path& directory) const;

  // The title, or `name` when there is none.
  std::string titleOr(std::string_view name) const;

  bool operator==(const ExtensionListing&) const = default;
};

}  // namespace nimbrel

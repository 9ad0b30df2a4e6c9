#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Result.h"
#include "Packaging/ExtensionListing.h"

namespace nimbrel {

// One extension in the store of installed extensions. A plain value.
struct InstalledExtension {
  // The name in the store, the manifest's "name".
  std::string name;
  // "<store>/<name>": the package's directory (package.json, index.js and
  // its other files); for a linked one, the link to the development
  // directory, so reads see the author's current files.
  std::filesystem::path directory;
  // Whether `directory` is a link made by `--link` rather than a copy.
  bool linked = false;
  // Where the link leads, for a linked extension.
  std::filesystem::path linkTarget;
  // The manifest's "hasUserInterface".
  bool hasUserInterface = false;
  // The optional keys of its manifest.
  ExtensionListing listing;
  // Empty, or why the package cannot be used as it is now (a linked
  // directory that is gone or whose package.json no longer reads); the other
  // fields then hold what could be read.
  std::string problem;

  bool usable() const { return problem.empty(); }
};

// How `InstalledExtensions::install` puts a package into the store.
enum class InstallMode {
  // The package's files are copied; later edits of the source do not count.
  copy,
  // A symbolic link to the source directory, for development.
  link,
};

// The extensions installed for this user: one entry per extension under a
// root directory, by default "$XDG_DATA_HOME/nimbrel/extensions" (through
// Platform's base directories), each "<root>/<name>" a copied package
// directory or a symbolic link to one. Entries whose names start with "."
// are the store's own work in progress and never listed.
//
// The object only holds the root; every call reads or changes the file
// system then, so several processes (the CLI, the search bridge) can use the
// store at once: an install or removal replaces an entry with one rename, so
// a reader sees the old package or the new one whole, never half of one.
// Calls block; safe from any thread. Failures are `NimbrelError`s saying
// what is wrong in words a user can act on.
class InstalledExtensions {
 public:
  explicit InstalledExtensions(std::filesystem::path root) : root_(std::move(root)) {}

  // The store of this user, "<data home>/nimbrel/extensions". Fails when no
  // home directory is known. Nothing is created.
  static Result<InstalledExtensions> ofUser();

  const std::filesystem::path& root() const { return root_; }

  // Whether `name` can name an installed extension: 1 to 64 ASCII letters,
  // digits, ".", "-" or "_", starting with a letter or digit (it becomes a
  // directory name and part of desktop-search identifiers).
  static bool isInstallableName(std::string_view name);

  // The installed extensions, sorted by name. A missing root is an empty
  // store. Entries that are neither a directory nor a link are skipped; a
  // link whose directory is gone, or a package whose manifest does not read,
  // is listed with its `problem` set.
  Result<std::vector<InstalledExtension>> list() const;

  // The installed extension `name`, or nothing when none is installed under
  // it (a name that is not installable is never looked up on disk).
  Result<std::optional<InstalledExtension>> find(std::string_view name) const;

  // Validates the package in `source` and puts it into the store under its
  // manifest's name, replacing an extension installed under that name (the
  // entry is swapped in one rename). The checks: the package reads as `nimbrel
  // run` reads it (package.json and index.js regular files inside the
  // directory), the name is installable, the optional keys are well formed
  // (the message names a malformed one) and an icon file is a PNG or SVG
  // inside the package. A copy takes every regular file and directory under
  // `source` except ".git", follows links only while they stay inside it and
  // refuses FIFOs, devices and sockets, at most `kMaximumCopySize` bytes in
  // `kMaximumCopyFiles` files. A link points at `source` made absolute.
  // Creates the root (mode 0700 parents) when missing.
  Result<InstalledExtension> install(const std::filesystem::path& source, InstallMode mode) const;

  // Removes the installed extension `name` and returns what it was; a linked
  // one loses only its link, never the directory it leads to. Fails when no
  // extension is installed under `name`.
  Result<InstalledExtension> remove(std::string_view name) const;

  static constexpr std::uintmax_t kMaximumCopySize = std::uintmax_t{256} << 20;
  static constexpr std::size_t kMaximumCopyFiles = 20000;

 private:
  InstalledExtension read(const std::string& name) const;

  std::filesystem::path root_;
};

}  // namespace nimbrel

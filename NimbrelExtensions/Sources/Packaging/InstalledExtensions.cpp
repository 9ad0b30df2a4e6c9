/*
 * Keeps a user's installed extensions as the entries of one store directory, each a copied package
 * or a symbolic link to one, named after the extension. The directory itself is the only record:
 * listing and lookup read it afresh on each call, and a damaged entry is returned with a problem
 * text instead of failing the call. Installing checks the package first, builds the entry in a
 * hidden staging directory inside the store and then swaps it into place. Removing renames the
 * entry into a hidden directory too. Keeping both inside the store lets the renames stay on one
 * file system, and listing skips the hidden names.
 */
#include "Packaging/InstalledExtensions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "Errors/NimbrelError.h"
#include "FileSystem/BaseDirectories.h"
#include "FileSystem/Directories.h"
#include "FileSystem/FileOperations.h"
#include "FileSystem/Files.h"
#include "FileSystem/TemporaryDirectory.h"
#include "Foundation/SystemError.h"
#include "JSON/JSONParser.h"
#include "Packaging/ExtensionPermissions.h"
#include "Packaging/FileContents.h"
#include "Packaging/PackageFiles.h"
#include "Process/FileManager+Additions.h"
#include "URL/URL.h"

namespace nimbrel {
namespace {

// Gives only the system's text for the errno, such as "Permission denied", because callers put the
// path and the action in front and the full description could repeat them.
std::string systemReason(const Error& error) {
  if (const auto* system = error.as<SystemError>()) {
    return std::system_category().message(system->errnoValue());
  }
  return error.localizedDescription();
}

// The manifest keys a store entry needs to be listed: its name, whether it
// has a user interface, and the optional keys.
struct EntryManifest {
  // Stays empty when the key is missing or not a string. That is no error here; `read` then
  // reports it as a name that differs from the entry's.
  std::string name;
  bool hasUserInterface = false;
  ExtensionListing listing;
};

// Shared by `read` and `install`, so an entry is judged by the same rules when it is installed and
// each time it is listed. Errors carry no directory; `install` adds the path, while `read` stores
// the text beside the entry it belongs to.
Result<EntryManifest> readEntryManifest(const std::filesystem::path& directory) {
  auto bytes = readRegularFileInside(directory, kPackageManifestFileName,
                                     ExtensionPackage::kMaximumEncodedSize);
  if (!bytes) {
    return nimbrelError(bytes.error(), std::string(kPackageManifestFileName) +
                                           " cannot be read: " + systemReason(bytes.error()));
  }
  auto parsed = parseJSON(textView(*bytes));
  if (!parsed) {
    return nimbrelError(parsed.error(), std::string(kPackageManifestFileName) + " is not JSON");
  }
  EntryManifest manifest;
  const Value* name = parsed->find("name");
  if (name != nullptr && name->stringValue() != nullptr) manifest.name = *name->stringValue();
  const Value* hasUserInterface = parsed->find("hasUserInterface");
  // A value of another kind is ignored and leaves false, unlike a malformed listing or permissions
  // key, which fails the read.
  if (hasUserInterface != nullptr && hasUserInterface->kind() == Value::Kind::boolean) {
    manifest.hasUserInterface = *hasUserInterface->boolValue();
  }
  auto listing = ExtensionListing::fromManifest(*parsed);
  if (!listing) return listing.error();
  manifest.listing = std::move(*listing);
  // Read here only to refuse a malformed key early; the host reads it again
  // from the package when it runs the extension.
  if (auto permissions = ExtensionPermissions::fromManifest(*parsed); !permissions) {
    return permissions.error();
  }
  return manifest;
}

// Copies the tree under `source` into the new directory `destination`,
// counting what it takes against the store's limits.
class TreeCopy {
 public:
  explicit TreeCopy(std::filesystem::path source) : source_(std::move(source)) {}

  // Calls itself for each subdirectory. `relative` grows while `destination` stays the root of the
  // copy: with `relative` "a" and an entry "b", the item "a/b" is read from the source and written
  // to "a/b" under `destination`. The counters belong to the object, so the limits cover the whole
  // tree and not one directory.
  Result<void> copyDirectory(const std::filesystem::path& relative,
                             const std::filesystem::path& destination) {
    auto entries = listDirectory(source_ / relative);
    if (!entries) return failure(relative, systemReason(entries.error()), entries.error());
    for (const DirectoryEntry& entry : *entries) {
      // Only at the top level, where `relative` is empty; a ".git" deeper down is copied like
      // anything else.
      if (relative.empty() && entry.name == ".git") continue;
      const std::filesystem::path item = relative / entry.name;
      FileType type = entry.type;
      // A link is judged by what it leads to, so a link to a file becomes a plain file in the
      // copy. Links to directories are refused, which also keeps a link to a parent from making
      // the recursion endless.
      if (type == FileType::symbolicLink) {
        auto target = fileType(source_ / item);
        if (!target) return failure(item, systemReason(target.error()), target.error());
        // The lookup itself worked but found nothing, so there is no underlying error to pass on.
        if (!*target) return failure(item, "it is a link that leads nowhere");
        if (**target == FileType::directory) {
          return failure(item, "it is a link to a directory; put the files themselves there");
        }
        type = **target;
      }
      if (type == FileType::directory) {
        if (auto made = createDirectories(destination / item, 0755); !made) {
          return failure(item, systemReason(made.error()), made.error());
        }
        if (auto copied = copyDirectory(item, destination); !copied) return copied;
      } else if (auto copied = copyFile(item, destination / item); !copied) {
        return copied;
      }
    }
    return {};
  }

 private:
  Result<void> copyFile(const std::filesystem::path& item, const std::filesystem::path& target) {
    // Incremented before the test, so exactly the maximum is still accepted and the next file
    // fails. Directories are not counted.
    if (++files_ > InstalledExtensions::kMaximumCopyFiles) {
      return NimbrelError(source_.string() + " holds more than " +
                          std::to_string(InstalledExtensions::kMaximumCopyFiles) +
                          " files; is it the package's directory?");
    }
    // Links are followed only while they stay inside the package; FIFOs and
    // devices are refused without being opened for long.
    auto bytes = readRegularFileInside(source_, item, kDefaultFileReadLimit);
    if (!bytes) return failure(item, bytes.error().localizedDescription(), bytes.error());
    bytes_ += bytes->size();
    // Tested after the file is in memory but before it is written, so the copy on disk does not
    // pass the limit. The read limit above bounds how far one file can overshoot it in memory.
    if (bytes_ > InstalledExtensions::kMaximumCopySize) {
      return NimbrelError(source_.string() + " holds more than " +
                          std::to_string(InstalledExtensions::kMaximumCopySize >> 20) +
                          " MiB; is it the package's directory?");
    }
    auto status = fileStatus(source_ / item);
    // Only the owner's execute bit is carried over: a source of 0700 becomes 0755 and one of 0600
    // becomes 0644. If the status cannot be read, the file is copied as not executable.
    const mode_t mode = status && (status->permissions & S_IXUSR) != 0 ? 0755 : 0644;
    if (auto written = writeFileAtomically(target, textView(*bytes), mode); !written) {
      return nimbrelError(written.error(), "Could not write " + target.string() + ": " +
                                               systemReason(written.error()));
    }
    return {};
  }

  NimbrelError failure(const std::filesystem::path& item, const std::string& reason) const {
    return NimbrelError("Could not copy " + (source_ / item).string() + ": " + reason);
  }
  NimbrelError failure(const std::filesystem::path& item, const std::string& reason,
                       const Error& underlying) const {
    return nimbrelError(underlying, "Could not copy " + (source_ / item).string() + ": " + reason);
  }

  std::filesystem::path source_;
  std::size_t files_ = 0;
  std::uintmax_t bytes_ = 0;
};

}  // namespace

Result<InstalledExtensions> InstalledExtensions::ofUser() {
  auto data = applicationDirectory(BaseDirectory::data);
  if (!data) {
    return nimbrelError(data.error(), "There is no data directory for installed extensions: " +
                                          data.error().localizedDescription());
  }
  return InstalledExtensions(*data / "extensions");
}

bool InstalledExtensions::isInstallableName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  // The first character must be a letter or digit, which rules out "." and ".." and keeps entries
  // apart from the hidden working directories that `list` skips.
  if (std::isalnum(static_cast<unsigned char>(name.front())) == 0) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The ASCII test comes first because `isalnum` may accept higher bytes in some locales. A
    // slash is not in the set, so `root_ / name` is a direct child of the store. The cast matters
    // as well: passing a negative `char` to `isalnum` is undefined.
    return byte < 0x80 && (std::isalnum(byte) != 0 || c == '.' || c == '-' || c == '_');
  });
}

// Does not return an error: whatever is wrong goes into `problem`, so one bad entry cannot hide
// the others from `list`. `name` is the entry's name in the store, not the manifest's.
InstalledExtension InstalledExtensions::read(const std::string& name) const {
  InstalledExtension extension;
  extension.name = name;
  extension.directory = root_ / name;
  std::error_code error;
  // Asks about the entry itself without following it, so a link is recorded as one even when its
  // target is gone. `fileType` below looks at what the link leads to.
  if (std::filesystem::is_symlink(extension.directory, error)) {
    extension.linked = true;
    extension.linkTarget = std::filesystem::read_symlink(extension.directory, error);
  }
  auto type = fileType(extension.directory);
  if (!type || !*type || **type != FileType::directory) {
    extension.problem = extension.linked ? "its link leads to " + extension.linkTarget.string() +
                                               ", which is not a directory any more"
                                         : "it is not a directory";
    return extension;
  }
  auto manifest = readEntryManifest(extension.directory);
  if (!manifest) {
    extension.problem = manifest.error().localizedDescription();
    return extension;
  }
  // Filled in before the name check, so an entry whose name no longer matches still has its
  // details.
  extension.hasUserInterface = manifest->hasUserInterface;
  extension.listing = std::move(manifest->listing);
  // Happens mostly with links, whose package can change after installing: an entry "notes" whose
  // package.json now says "memo" is kept under "notes" and reported.
  if (manifest->name != name) {
    extension.problem =
        "its manifest now names it \"" + manifest->name + "\"; install it again to use that name";
  }
  return extension;
}

Result<std::vector<InstalledExtension>> InstalledExtensions::list() const {
  auto type = fileType(root_);
  if (!type) {
    return nimbrelError(type.error(), "Could not read the installed extensions in " +
                                          root_.string() + ": " + systemReason(type.error()));
  }
  // A store that does not exist yet is an empty list, not an error; `install` creates it.
  if (!*type) return std::vector<InstalledExtension>();
  auto entries = listDirectory(root_);
  if (!entries) {
    return nimbrelError(entries.error(), "Could not read the installed extensions in " +
                                             root_.string() + ": " + systemReason(entries.error()));
  }
  std::vector<InstalledExtension> extensions;
  for (const DirectoryEntry& entry : *entries) {
    // Passes over the ".staging-" and ".removing-" directories, which hold unfinished or discarded
    // entries while another call is at work.
    if (entry.name.starts_with(".")) continue;
    if (entry.type != FileType::directory && entry.type != FileType::symbolicLink) continue;
    extensions.push_back(read(entry.name));
  }
  return extensions;
}

Result<std::optional<InstalledExtension>> InstalledExtensions::find(std::string_view name) const {
  // Such a name could not have been installed, so it is simply not found. The test also has to
  // precede building the path, since a name such as "../x" would lead out of the store.
  if (!isInstallableName(name)) return std::optional<InstalledExtension>();
  // Links are not followed, so one whose target has vanished is still found and `remove` can take
  // it away.
  auto status = fileStatus(root_ / name, /*followLinks=*/false);
  if (!status) {
    const auto* system = status.error().as<SystemError>();
    // ENOENT means no such entry or no store at all; ENOTDIR means part of the store's path is not
    // a directory. Both mean nothing is installed, while other errors, such as denied access, are
    // passed on.
    if (system != nullptr && (system->errnoValue() == ENOENT || system->errnoValue() == ENOTDIR)) {
      return std::optional<InstalledExtension>();
    }
    return nimbrelError(status.error(), "Could not look up the installed extension \"" +
                                            std::string(name) +
                                            "\": " + systemReason(status.error()));
  }
  if (status->type != FileType::directory && status->type != FileType::symbolicLink) {
    return std::optional<InstalledExtension>();
  }
  return std::optional<InstalledExtension>(read(std::string(name)));
}

Result<InstalledExtension> InstalledExtensions::install(const std::filesystem::path& source,
                                                        InstallMode mode) const {
  std::error_code error;
  // Made absolute because a link stores this path, and a relative one would be resolved from the
  // link's own directory instead of the caller's.
  const std::filesystem::path absolute =
      std::filesystem::absolute(source, error).lexically_normal();
  if (error) return SystemError(error.value(), "absolute", source.string());
  // A package already in the store would be swapped with itself, or become
  // a link to itself.
  const auto resolvedSource = std::filesystem::weakly_canonical(absolute, error);
  const auto resolvedRoot = std::filesystem::weakly_canonical(root_, error);
  if (!error) {
    // With the store at /s, the source /s/foo gives "foo" and /s itself gives ".", both refused,
    // while /t/foo gives "../t/foo" and passes. Comparing resolved paths also catches a source
    // that reaches the store through a link.
    const auto relative = resolvedSource.lexically_relative(resolvedRoot);
    if (!relative.empty() && *relative.begin() != "..") {
      return NimbrelError(absolute.string() +
                          " is in the store of installed extensions; install from the package's "
                          "own directory");
    }
  }
  error.clear();
  // The package is loaded in link mode too, so a directory that does not hold a readable package
  // cannot be linked.
  auto package = packageFromDirectory(absolute);
  if (!package) return package.error();
  const std::string& name = package->manifest.name;
  if (!isInstallableName(name)) {
    return NimbrelError("The name \"" + name +
                        "\" in package.json cannot be installed: a name to install is 1 to 64 "
                        "letters, digits, \".\", \"-\" or \"_\", starting with a letter or digit");
  }
  // Reads the manifest a second time for the optional keys, so a malformed one is refused now
  // instead of turning up as a problem in `list`.
  auto manifest = readEntryManifest(absolute);
  if (!manifest) {
    return nimbrelError(manifest.error(), (absolute / kPackageManifestFileName).string() + ": " +
                                              manifest.error().localizedDescription());
  }
  if (auto files = manifest->listing.checkFiles(absolute); !files) {
    return nimbrelError(files.error(), (absolute / kPackageManifestFileName).string() + ": " +
                                           files.error().localizedDescription());
  }

  // Only after all checks on the package, so a refused one does not create the store or disturb an
  // entry already installed.
  if (auto made = createDirectories(root_); !made) {
    return nimbrelError(made.error(),
                        "Could not make " + root_.string() + ": " + systemReason(made.error()));
  }
  // The new entry is made whole under a hidden name in the store, on the
  // same file system, and then swapped into place.
  auto staging = TemporaryDirectory::create(".staging-", root_);
  if (!staging) {
    return nimbrelError(staging.error(), "Could not make a directory in " + root_.string() + ": " +
                                             systemReason(staging.error()));
  }
  const std::filesystem::path staged = staging->path() / name;
  if (mode == InstallMode::link) {
    std::filesystem::create_directory_symlink(absolute, staged, error);
    if (error) {
      return nimbrelError(SystemError(error.value(), "symlink", staged.string()),
                          "Could not link " + staged.string() + ": " + error.message());
    }
  } else {
    if (auto made = createDirectories(staged, 0755); !made) return made.error();
    // A new `TreeCopy` starts its counters at zero, and the empty relative path marks the top
    // level.
    if (auto copied = TreeCopy(absolute).copyDirectory({}, staged); !copied) return copied.error();
  }
  const std::filesystem::path destination = root_ / name;
  // Replaces an earlier entry of the same name, whether it was a copy or a link. The flag is true
  // for a copied directory and false for a link.
  auto replaced = FileManager::replaceItem(
      URL::fileURL(destination.string()), URL::fileURL(staged.string(), mode == InstallMode::copy));
  if (!replaced) {
    return nimbrelError(replaced.error(), "Could not put the package at " + destination.string() +
                                              ": " + systemReason(replaced.error()));
  }
  // Read back from the store, so the caller gets the same record that `list` and `find` would
  // give.
  InstalledExtension installed = read(name);
  return installed;
}

// The record returned was taken before the removal, so its `directory` names a path that no longer
// holds the extension.
Result<InstalledExtension> InstalledExtensions::remove(std::string_view name) const {
  auto found = find(name);
  if (!found) return found.error();
  if (!*found) {
    return NimbrelError("No extension named \"" + std::string(name) + "\" is installed in " +
                        root_.string());
  }
  // Renamed out of the way first, so the name is free at once and a reader
  // never sees half a package under it; a link is removed, never followed.
  auto trash = TemporaryDirectory::create(".removing-", root_);
  if (!trash) return trash.error();
  const std::filesystem::path moved = trash->path() / (*found)->name;
  if (FileOperations::system().rename((*found)->directory.c_str(), moved.c_str()) != 0) {
    // Saved at once, because building the message below can make calls that change `errno`.
    const int errnoValue = errno;
    return nimbrelError(SystemError(errnoValue, "rename", (*found)->directory.string()),
                        "Could not remove " + (*found)->directory.string() + ": " +
                            std::system_category().message(errnoValue));
  }
  return std::move(**found);
}

}  // namespace nimbrel

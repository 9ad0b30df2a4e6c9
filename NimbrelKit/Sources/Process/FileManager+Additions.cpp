#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "Constants/AppURLs.h"
#include "Errors/NimbrelError.h"
#include "FileSystem/BaseDirectories.h"
#include "FileSystem/Directories.h"
#include "Foundation/SystemError.h"
#include "Foundation/UUID.h"
#include "Process/FileManager+Additions.h"

namespace nimbrel::FileManager {
namespace {

// A relative or empty TMPDIR is passed over like an unset one, so the result never depends on the
// current directory.
std::filesystem::path temporaryParent() {
  const char* value = std::getenv("TMPDIR");
  if (value != nullptr && value[0] == '/') return value;
  return "/tmp";
}

// A name beside `destination` that nothing uses yet.
std::filesystem::path temporarySibling(const std::filesystem::path& destination) {
  // Appended, not `"." + string`: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // a literal added to a temporary string.
  std::string name = ".";
  name += destination.filename().string();
  name += ".";
  name += UUID::random().uuidString();
  return destination.parent_path() / name;
}

// The error is dropped so that a failed cleanup cannot replace the outcome the caller is about to
// report.
void removeQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// `base` is dereferenced without a check, so callers must rule out an absent one first.
Result<URL> createDirectoryIn(const std::optional<URL>& base, const char* component) {
  const std::filesystem::path directory = std::filesystem::path(base->path()) / component;
  if (auto made = createDirectories(directory); !made) return made.error();
  return URL::fileURL(directory.string(), true);
}

}  // namespace

Result<URL> createTemporaryDirectory() {
  return createTemporaryDirectory(temporaryParent(), UUID::random().uuidString());
}

Result<URL> createTemporaryDirectory(const std::filesystem::path& parent, std::string_view name) {
  if (auto made = createDirectories(parent); !made) return made.error();
  const std::filesystem::path directory = parent / name;
  if (auto made = createPrivateDirectory(directory); !made) return made.error();
  return URL::fileURL(directory.string(), true);
}

bool isDirectory(const std::string& path) {
  auto type = fileType(path);
  // Two layers: the lookup may fail, and a lookup that succeeds may hold no type. An empty
  // optional compares unequal to `directory`, so both answer false.
  return type && *type == FileType::directory;
}

Result<URL> downloadsDirectory() {
  // The qualification matters: unqualified, the name would find this very function.
  auto directory = nimbrel::downloadsDirectory();
  if (!directory) return directory.error();
  return URL::fileURL(directory->string(), true);
}

Result<bool> replaceItem(const URL& destination, const URL& source, FileOperations& operations) {
  const std::filesystem::path target = destination.path();
  const std::filesystem::path copy = temporarySibling(target);
  std::error_code copyError;
  std::filesystem::copy(
      source.path(), copy,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
      copyError);
  // A copy that stops halfway can leave part of a tree behind, so it is removed here too.
  if (copyError) {
    removeQuietly(copy);
    return SystemError(copyError.value(), "copy", source.path());
  }

  // Takes the error number by value because the removal makes system calls that may overwrite
  // errno.
  auto fail = [&](int errnoValue) -> Result<bool> {
    removeQuietly(copy);
    return SystemError(errnoValue, "rename", target.string());
  };
  // A free destination takes the copy by a rename that refuses to clobber an
  // item that appeared meanwhile; an occupied one swaps places with it.
  if (operations.renameWithFlags(copy.c_str(), target.c_str(), RENAME_NOREPLACE) == 0) {
    return false;
  }
  int error = errno;
  const bool flagsUnsupported = error == EINVAL;
  if (error != EEXIST && !flagsUnsupported) return fail(error);
  // EEXIST already proves that the destination is taken; after EINVAL nothing is known yet, so the
  // type is looked up.
  const bool occupied = error == EEXIST || fileType(target).valueOr(std::nullopt).has_value();
  if (!flagsUnsupported) {
    if (operations.renameWithFlags(copy.c_str(), target.c_str(), RENAME_EXCHANGE) == 0) {
      removeQuietly(copy);  // `copy` now names the old item
      return true;
    }
    // EINVAL here means the exchange alone is unsupported. `occupied` is true by then, and the
    // plain rename below takes over.
    error = errno;
    if (error != EINVAL) return fail(error);
  }
  // A file system without the flags: rename(2) still replaces a file in one
  // step, but cannot put a directory over another without a moment with
  // neither, so that case is refused.
  if (occupied && (isDirectory(target.string()) || isDirectory(copy.string()))) {
    return fail(error);
  }
  if (operations.rename(copy.c_str(), target.c_str()) != 0) return fail(errno);
  return occupied;
}

Result<URL> createUpdatesDirectory(const Bundle& bundle) {
  auto base = AppURLs::applicationSupportDirectory(bundle);
  if (!base) {
    return NimbrelError("Cannot create directory for updates",
                        CallSite{__FILE__, "createUpdatesDirectory()", __LINE__});
  }
  return createDirectoryIn(base, "Updates");
}

Result<void> removeUpdatesDirectory(const Bundle& bundle) {
  auto base = AppURLs::applicationSupportDirectory(bundle);
  if (!base) {
    return NimbrelError("Cannot remove directory for updates",
                        CallSite{__FILE__, "removeUpdatesDirectory()", __LINE__});
  }
  const std::filesystem::path directory = std::filesystem::path(base->path()) / "Updates";
  std::error_code error;
  // For a missing directory `remove_all` returns 0 without an error, which is turned into ENOENT
  // here. A real error returns the largest count instead and is handled by the next check.
  if (std::filesystem::remove_all(directory, error) == 0 && !error) {
    return SystemError(ENOENT, "remove", directory.string());
  }
  if (error) return SystemError(error.value(), "remove", directory.string());
  return success();
}

Result<URL> createClipboardDirectory(const Bundle& bundle) {
  auto base = AppURLs::cacheDirectory(bundle);
  if (!base) {
    return NimbrelError("Cannot create directory for clipboard history",
                        CallSite{__FILE__, "createClipboardDirectory()", __LINE__});
  }
  return createDirectoryIn(base, "Clipboard");
}

}  // namespace nimbrel::FileManager

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Result.h"

namespace nimbrel {

// Directory and file-status queries. Every function blocks and is safe from
// any thread; failures are `SystemError`s naming the call and the path.

enum class FileType { regular, directory, symbolicLink, other };

struct FileStatus {
  FileType type = FileType::other;
  std::uint64_t size = 0;
  mode_t permissions = 0;  // the low twelve mode bits
  uid_t owner = 0;
};

// The status of `path`, of the link itself when `followLinks` is false.
// A missing path fails with ENOENT.
Result<FileStatus> fileStatus(const std::filesystem::path& path, bool followLinks = true);

// The type of `path` (links followed), or nothing when it does not exist;
// other failures (EACCES on a parent, ...) are errors.
Result<std::optional<FileType>> fileType(const std::filesystem::path& path);

// The size in bytes of the file at `path` (links followed).
Result<std::uint64_t> fileSize(const std::filesystem::path& path);

struct DirectoryEntry {
  std::string name;
  FileType type = FileType::other;  // of the entry itself: links are not followed
};

// The entries of `directory` other than "." and "..", sorted by name.
Result<std::vector<DirectoryEntry>> listDirectory(const std::filesystem::path& directory);

// Creates `directory` and any missing parents with `mode` (through the
// umask); directories that exist are left as they are. A component that
// exists and is not a directory fails with ENOTDIR.
Result<void> createDirectories(const std::filesystem::path& directory, mode_t mode = 0700);

// Whether the file system holding `path` is mounted read-only (statvfs).
Result<bool> isReadOnlyFileSystem(const std::filesystem::path& path);

// Makes a new directory only this user may use (mode exactly 0700). Fails
// with EEXIST when anything, a symbolic link included, is already at `path`:
// an existing item may belong to someone else. The parent must exist.
Result<void> createPrivateDirectory(const std::filesystem::path& path);

// Checks that `path` is a real directory (not a symbolic link) owned by this
// user with no group or other permissions: ENOTDIR, EPERM (another owner)
// or EACCES (open to others) otherwise, so that code keeping sockets or
// secrets there can refuse a directory someone else can reach.
Result<void> checkPrivateDirectory(const std::filesystem::path& path);

// Whether the item at `path` itself (a symbolic link is not followed) has
// the extended attribute `name`. ENOENT for a missing item; a file system
// without extended attributes answers false.
Result<bool> hasExtendedAttribute(const std::filesystem::path& path, const std::string& name);

}  // namespace nimbrel

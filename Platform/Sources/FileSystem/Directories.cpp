/*
 * Wraps POSIX calls for querying, listing and creating directories, turning failures into
 * `SystemError` values. The two `typeOf` overloads map both stat modes and directory entry types
 * to one `FileType`. Private directories are created and then verified by `checkPrivateDirectory`,
 * which also serves for directories that already exist. `errno` has to be read before another call
 * can change it.
 */
#include "FileSystem/Directories.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "FileSystem/SystemCalls.h"
#include "Foundation/SystemError.h"

namespace nimbrel {
namespace {

FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::regular;
  if (S_ISDIR(mode)) return FileType::directory;
  if (S_ISLNK(mode)) return FileType::symbolicLink;
  return FileType::other;
}

// Overload choice rests on the argument's type: `d_type` is an unsigned char, whereas `st_mode` is
// a wider integer with a different encoding.
FileType typeOf(unsigned char direntType) {
  switch (direntType) {
    case DT_REG:
      return FileType::regular;
    case DT_DIR:
      return FileType::directory;
    case DT_LNK:
      return FileType::symbolicLink;
    default:
      return FileType::other;
  }
}

}  // namespace

Result<FileStatus> fileStatus(const std::filesystem::path& path, bool followLinks) {
  struct stat info {};
  const int rc = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (rc != 0) return SystemError::fromErrno(followLinks ? "stat" : "lstat", path.string());
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
  // 0100644 becomes 0644.
  return FileStatus{typeOf(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                    static_cast<mode_t>(info.st_mode & 07777), info.st_uid};
}

Result<std::optional<FileType>> fileType(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Absence is a successful empty answer, not an error. Since stat follows links, a dangling
    // link also counts as absent, and a link is reported as the type of its target.
    if (errno == ENOENT) return std::optional<FileType>();
    return SystemError::fromErrno("stat", path.string());
  }
  return std::optional<FileType>(typeOf(info.st_mode));
}

Result<std::uint64_t> fileSize(const std::filesystem::path& path) {
  auto status = fileStatus(path);
  if (!status) return status.error();
  return status->size;
}

Result<std::vector<DirectoryEntry>> listDirectory(const std::filesystem::path& directory) {
  // The deleter closes the stream on every return path; it is not called when opendir returned
  // null.
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(directory.c_str()), ::closedir);
  if (!stream) return SystemError::fromErrno("opendir", directory.string());
  std::vector<DirectoryEntry> entries;
  for (;;) {
    // A null from readdir means either the end or a failure, and only errno tells them apart. It
    // is cleared on each turn because the stat below may have left a value in it.
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return SystemError::fromErrno("readdir", directory.string());
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    FileType type = typeOf(entry->d_type);
    // Links are not followed, so the answer matches what `d_type` would have said. If the stat
    // fails, perhaps because the entry has just vanished, it stays listed as `other`.
    if (entry->d_type == DT_UNKNOWN) {
      // Some file systems leave the type to a stat of the entry.
      if (auto status = fileStatus(directory / entry->d_name, false)) type = status->type;
    }
    entries.push_back({std::string(name), type});
  }
  // readdir gives no useful order; sorting by bytes makes the result repeatable, with "B" before
  // "a".
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

Result<void> createDirectories(const std::filesystem::path& directory, mode_t mode) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return success();
    return SystemError(ENOTDIR, "mkdir", directory.string());
  }
  if (errno != ENOENT) return SystemError::fromErrno("stat", directory.string());
  const std::filesystem::path parent = directory.parent_path();
  // Recursion ends at an existing ancestor, at the empty parent of a name like "x", or at the
  // root, which is its own parent. For "/a/b/c" with only "/a" present, "/a/b" is made first, then
  // "/a/b/c". Directories that already exist keep their mode.
  if (!parent.empty() && parent != directory) {
    if (auto made = createDirectories(parent, mode); !made) return made;
  }
  // EEXIST: another process made it meanwhile; the stat above decides again.
  if (::mkdir(directory.c_str(), mode) != 0) {
    if (errno != EEXIST) return SystemError::fromErrno("mkdir", directory.string());
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return SystemError(ENOTDIR, "mkdir", directory.string());
    }
  }
  return success();
}

Result<bool> isReadOnlyFileSystem(const std::filesystem::path& path) {
  struct statvfs info {};
  if (retryingOnInterrupt([&] { return ::statvfs(path.c_str(), &info); }) != 0) {
    return SystemError::fromErrno("statvfs", path.string());
  }
  return (info.f_flag & ST_RDONLY) != 0;
}

Result<void> createPrivateDirectory(const std::filesystem::path& path) {
  // An existing path fails here with EEXIST instead of being adopted.
  if (::mkdir(path.c_str(), 0700) != 0) return SystemError::fromErrno("mkdir", path.string());
  // The umask may have taken bits away, never added any; 0700 exactly all the same.
  if (::chmod(path.c_str(), 0700) != 0) return SystemError::fromErrno("chmod", path.string());
  return checkPrivateDirectory(path);
}

Result<void> checkPrivateDirectory(const std::filesystem::path& path) {
  struct stat info {};
  // lstat looks at the path itself, so a symbolic link is refused with ENOTDIR even when it points
  // to a directory.
  if (::lstat(path.c_str(), &info) != 0) return SystemError::fromErrno("lstat", path.string());
  if (!S_ISDIR(info.st_mode)) return SystemError(ENOTDIR, "private directory", path.string());
  if (info.st_uid != ::geteuid()) return SystemError(EPERM, "private directory", path.string());
  // No group or other bit may be set: 0750 & 077 leaves 050 and is refused, 0700 leaves 0 and
  // passes.
  if ((info.st_mode & 077) != 0) return SystemError(EACCES, "private directory", path.string());
  return success();
}

Result<bool> hasExtendedAttribute(const std::filesystem::path& path, const std::string& name) {
  // Size 0 asks just for the value's length, so nothing is copied. An attribute with an empty
  // value returns 0 and still counts as present, and a link is examined itself rather than its
  // target.
  if (::lgetxattr(path.c_str(), name.c_str(), nullptr, 0) >= 0) return true;
  // Both a missing attribute and a file system without attribute support mean "no"; other failures
  // are reported.
  if (errno == ENODATA || errno == ENOTSUP) return false;
  return SystemError::fromErrno("lgetxattr", path.string());
}

}  // namespace nimbrel

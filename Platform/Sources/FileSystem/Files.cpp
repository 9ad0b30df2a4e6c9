#include "FileSystem/Files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "FileSystem/FileKindError.h"
#include "FileSystem/SystemCalls.h"
#include "Foundation/SystemError.h"

namespace nimbrel {
namespace {

template <class Buffer>
Result<Buffer> readOpened(const UniqueFd& file, const std::filesystem::path& path,
                          std::size_t limit, const struct stat& status) {
  const int fd = file.get();
  if (status.st_size > 0) {
    if (static_cast<std::uint64_t>(status.st_size) > limit) {
      return SystemError(EFBIG, "read", path.string());
    }
  }
  Buffer bytes;
  if (status.st_size > 0) bytes.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = retryingOnInterrupt([&] { return ::read(fd, buffer, sizeof buffer); });
    if (count < 0) return SystemError::fromErrno("read", path.string());
    if (count == 0) break;
    if (bytes.size() + static_cast<std::size_t>(count) > limit) {
      return SystemError(EFBIG, "read", path.string());
    }
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  return bytes;
}

template <class Buffer>
Result<Buffer> readWhole(const std::filesystem::path& path, std::size_t limit) {
  auto file = openFile(path, O_RDONLY);
  if (!file) return file.error();
  struct stat status {};
  if (::fstat(file->get(), &status) != 0) status.st_size = 0;
  return readOpened<Buffer>(*file, path, limit, status);
}

// Opens `path` without following a link in any of its components
// (openat2's RESOLVE_NO_SYMLINKS); where the kernel lacks openat2, only a
// final link is refused (O_NOFOLLOW). ELOOP for a link.
Result<UniqueFd> openWithoutLinks(const std::filesystem::path& path, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = retryingOnInterrupt(
      [&] { return ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how); });
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
  if (errno != ENOSYS) return SystemError::fromErrno("open", path.string());
  return openFile(path, flags | O_NOFOLLOW);
}

// Opens without blocking on a FIFO or device and without following a final
// link (with `noLinks`, no link anywhere in the path), then insists on a
// regular file.
Result<Data> readRegular(const std::filesystem::path& openedPath,
                         const std::filesystem::path& shownPath, std::size_t limit,
                         bool noLinks = false) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
  auto file =
      noLinks ? openWithoutLinks(openedPath, kFlags) : openFile(openedPath, kFlags | O_NOFOLLOW);
  if (!file) {
    const auto* system = file.error().as<SystemError>();
    if (system != nullptr && system->errnoValue() == ELOOP) {
      return FileKindError(FileKindError::notRegularFile, shownPath.string(), "a symbolic link");
    }
    return file.error();
  }
  struct stat status {};
  if (::fstat(file->get(), &status) != 0) return SystemError::fromErrno("stat", shownPath.string());
  if (!S_ISREG(status.st_mode)) {
    return FileKindError(FileKindError::notRegularFile, shownPath.string(),
                         fileKindText(status.st_mode));
  }
  return readOpened<Data>(*file, shownPath, limit, status);
}

// Six random hex digits: the process id and a counter alone could repeat in a
// crashed writer's leftovers.
std::string uniqueSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 generator(std::random_device{}() ^
                                         (static_cast<std::uint64_t>(::getpid()) << 32) ^
                                         counter.fetch_add(1, std::memory_order_relaxed));
  char text[17];
  std::snprintf(text, sizeof text, "%06llx",
                static_cast<unsigned long long>(generator() & 0xffffff));
  return text;
}

}  // namespace

Result<Data> readFileData(const std::filesystem::path& path, std::size_t limit) {
  return readWhole<Data>(path, limit);
}

Result<std::string> readFileText(const std::filesystem::path& path, std::size_t limit) {
  return readWhole<std::string>(path, limit);
}

Result<Data> readRegularFileData(const std::filesystem::path& path, std::size_t limit) {
  return readRegular(path, path, limit);
}

Result<Data> readRegularFileWithoutLinks(const std::filesystem::path& path, std::size_t limit) {
  return readRegular(path, path, limit, /*noLinks=*/true);
}

Result<Data> readRegularFileInside(const std::filesystem::path& directory,
                                   const std::filesystem::path& name, std::size_t limit) {
  const std::filesystem::path path = directory / name;
  std::error_code error;
  const std::filesystem::path root = std::filesystem::canonical(directory, error);
  if (error) return SystemError(error.value(), "open", directory.string());
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  if (error) return SystemError(error.value(), "open", path.string());
  const auto [rootEnd, targetAt] =
      std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  if (rootEnd != root.end() || targetAt == target.end()) {
    return FileKindError(FileKindError::outsideDirectory, path.string(),
                         directory.string() + " (to " + target.string() + ")");
  }
  return readRegular(target, path, limit);
}

Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                 mode_t mode, FileOperations& operations) {
  const std::filesystem::path directory =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // A hidden, unused name in the same directory, so the rename never crosses
  // file systems. O_EXCL also refuses a name someone planted a link at.
  // Creating with `mode` lets the umask apply as for any new file (reading
  // the umask would change it for every thread).
  std::string temporary;
  UniqueFd file;
  for (int attempt = 0;; ++attempt) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on
    // `"." + std::string` here once optimising.
    std::string name(1, '.');
    name.append(path.filename().string()).append(1, '.').append(uniqueSuffix());
    temporary = (directory / name).string();
    file.reset(retryingOnInterrupt(
        [&] { return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); }));
    if (file) break;
    if (errno != EEXIST || attempt == 100) return SystemError::fromErrno("create", temporary);
  }

  const auto fail = [&temporary](SystemError error) -> Result<void> {
    ::unlink(temporary.c_str());
    return error;
  };

  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t count =
        retryingOnInterrupt([&] { return operations.write(file.get(), next, left); });
    if (count < 0) return fail(SystemError::fromErrno("write", temporary));
    next += count;
    left -= static_cast<std::size_t>(count);
  }
  if (retryingOnInterrupt([&] { return operations.fsync(file.get()); }) != 0) {
    return fail(SystemError::fromErrno("fsync", temporary));
  }
  file.reset();
  if (operations.rename(temporary.c_str(), path.c_str()) != 0) {
    return fail(SystemError::fromErrno("rename", path.string()));
  }
  // The rename itself is durable only once the directory is synced; a failure
  // here loses nothing already written, so it is not reported.
  if (auto parent = openFile(directory, O_RDONLY | O_DIRECTORY)) ::fsync(parent->get());
  return success();
}

}  // namespace nimbrel

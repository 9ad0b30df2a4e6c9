#include "Logging/CappedLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "FileSystem/SystemCalls.h"
#include "Foundation/SystemError.h"

namespace nimbrel {
namespace {

Result<UniqueFd> openForAppending(const std::filesystem::path& path) {
  return openFile(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
}

std::size_t sizeOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || status.st_size < 0) return 0;
  return static_cast<std::size_t>(status.st_size);
}

}  // namespace

Result<std::shared_ptr<CappedLogFile>> CappedLogFile::open(std::filesystem::path path,
                                                           Options options) {
  auto fd = openForAppending(path);
  if (!fd) return fd.error();
  struct stat status {};
  if (::fstat(fd->get(), &status) != 0) return SystemError::fromErrno("stat", path.string());
  // Renaming a device or a FIFO aside is not this class's business.
  if (!S_ISREG(status.st_mode)) return SystemError(EINVAL, "open", path.string());
  return adopt(std::move(fd).value(), std::move(path), std::move(options));
}

std::shared_ptr<CappedLogFile> CappedLogFile::adopt(UniqueFd fd, std::filesystem::path path,
                                                    Options options) {
  const std::size_t size = sizeOf(fd.get());
  return std::make_shared<CappedLogFile>(std::move(fd), std::move(path), std::move(options), size);
}

CappedLogFile::CappedLogFile(UniqueFd fd, std::filesystem::path path, Options options,
                             std::size_t size)
    : path_(std::move(path)),
      options_(std::move(options)),
      fd_(std::move(fd)),
      signalSafeFd_(fd_.get()),
      size_(size) {}

int CappedLogFile::fileDescriptor() const {
  std::lock_guard lock(mutex_);
  return fd_.get();
}

void CappedLogFile::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  writeLocked(line);
}

void CappedLogFile::writeLines(std::string_view lines) {
  std::lock_guard lock(mutex_);
  while (!lines.empty()) {
    if (!fd_) reopenLocked();
    if (!fd_) return;
    const std::size_t room = options_.cap > size_ ? options_.cap - size_ : 0;
    std::size_t fit = lines.size() <= room ? lines.size() : 0;
    if (fit == 0 && room > 0) {
      const std::size_t end = lines.rfind('\n', room - 1);
      if (end != std::string_view::npos) fit = end + 1;
    }
    if (fit == 0) {
      // The first line does not fit: it goes alone, rotating or cut.
      const std::size_t end = lines.find('\n');
      const std::size_t length = end == std::string_view::npos ? lines.size() : end + 1;
      writeLocked(lines.substr(0, length));
      lines.remove_prefix(length);
      continue;
    }
    size_ += fit;
    [[maybe_unused]] const auto written = writeFully(fd_.get(), lines.substr(0, fit));
    lines.remove_prefix(fit);
  }
}

void CappedLogFile::writeLocked(std::string_view line) {
  std::string cut;
  if (line.size() > options_.cap && options_.cap > 0) {
    cut.assign(line.substr(0, options_.cap - 1)).push_back('\n');
    line = cut;
  }
  if (!fd_) reopenLocked();
  if (fd_ && size_ + line.size() > options_.cap) rotateLocked();
  if (!fd_) return;
  // Counted as sent even when the disk takes less: the cap must hold
  // whatever the file system does.
  size_ += line.size();
  [[maybe_unused]] const auto written = writeFully(fd_.get(), line);
}

void CappedLogFile::rotateLocked() {
  std::filesystem::path previous = path_;
  previous += ".1";
  // Another writer (an earlier process) may have rotated already: the file
  // at the path is then fresh, and continuing it keeps the cap.
  struct stat atPath {};
  struct stat open {};
  const bool moved = ::stat(path_.c_str(), &atPath) == 0 && ::fstat(fd_.get(), &open) == 0 &&
                     (atPath.st_dev != open.st_dev || atPath.st_ino != open.st_ino);
  if (!moved && std::rename(path_.c_str(), previous.c_str()) != 0) {
    // Nowhere to put the old lines: start the file over rather than grow.
    if (::ftruncate(fd_.get(), 0) == 0) size_ = 0;
    return;
  }
  reopenLocked();
}

void CappedLogFile::reopenLocked() {
  auto fresh = openForAppending(path_);
  if (!fresh) {
    signalSafeFd_.store(-1, std::memory_order_release);
    fd_.reset();
    return;
  }
  fd_ = std::move(fresh).value();
  signalSafeFd_.store(fd_.get(), std::memory_order_release);
  size_ = sizeOf(fd_.get());
  for (const int follower : options_.followers) ::dup2(fd_.get(), follower);
}

}  // namespace nimbrel

#include "Packaging/FileContents.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "Foundation/SystemError.h"

namespace nimbrel {
namespace {

// Closes the descriptor on every path out of the read.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<Data> readFileContents(const std::filesystem::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return SystemError::fromErrno("open", path.string());
  Data bytes;
  struct stat status {};
  if (::fstat(file.get(), &status) == 0 && status.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(status.st_size));
  }
  // The size is only a hint: the file may grow or shrink while it is read.
  std::byte buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return SystemError::fromErrno("read", path.string());
    }
    if (count == 0) break;
    const auto* begin = reinterpret_cast<const std::uint8_t*>(buffer);
    bytes.insert(bytes.end(), begin, begin + count);
  }
  return bytes;
}

std::string_view textView(const Data& bytes) {
  if (bytes.empty()) return std::string_view("", 0);
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool isValidUTF8(const Data& bytes) {
  return simdjson::validate_utf8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace nimbrel

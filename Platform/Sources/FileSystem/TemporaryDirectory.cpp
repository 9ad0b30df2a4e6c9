/*
 * Makes a randomly named directory with mkdtemp and ties its life to the object. An empty path_
 * means nothing is owned: moving from the object or calling release() leaves it so, and remove()
 * then does nothing.
 */
#include "FileSystem/TemporaryDirectory.h"

#include <stdlib.h>

#include <system_error>
#include <utility>

#include "Foundation/SystemError.h"

namespace nimbrel {

Result<TemporaryDirectory> TemporaryDirectory::create(std::string_view prefix,
                                                      const std::filesystem::path& parent) {
  std::filesystem::path base = parent;
  if (base.empty()) {
    std::error_code error;
    base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
  }
  // mkdtemp creates with mode 0700 and fails rather than reuse an existing
  // name, so nobody can hand us a directory or link of theirs.
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so it needs a writable buffer, and afterwards `pattern`
  // holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) return SystemError::fromErrno("mkdtemp", pattern);
  return TemporaryDirectory(std::filesystem::path(std::move(pattern)));
}

TemporaryDirectory::TemporaryDirectory(TemporaryDirectory&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

TemporaryDirectory& TemporaryDirectory::operator=(TemporaryDirectory&& other) noexcept {
  if (this != &other) {
    // The directory held so far is deleted first; overwriting path_ would leave it on disk with no
    // owner.
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TemporaryDirectory::~TemporaryDirectory() { remove(); }

std::filesystem::path TemporaryDirectory::release() { return std::exchange(path_, {}); }

void TemporaryDirectory::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace nimbrel

#pragma once

#include <filesystem>
#include <string_view>

#include "Foundation/Result.h"

namespace nimbrel {

// A new private directory (mode 0700, a fresh random name) that is removed
// with everything in it when the object goes. Symbolic links inside are
// removed, never followed. Move-only; not thread-safe.
class TemporaryDirectory {
 public:
  // Makes "<parent>/<prefix>XXXXXX"; `parent` defaults to $TMPDIR or /tmp.
  // SystemError("mkdtemp") on failure.
  static Result<TemporaryDirectory> create(std::string_view prefix = "nimbrel-",
                                           const std::filesystem::path& parent = {});

  TemporaryDirectory(TemporaryDirectory&& other) noexcept;
  TemporaryDirectory& operator=(TemporaryDirectory&& other) noexcept;
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory();

  const std::filesystem::path& path() const { return path_; }

  // Leaves the directory in place and forgets it.
  std::filesystem::path release();

 private:
  explicit TemporaryDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();

  std::filesystem::path path_;
};

}  // namespace nimbrel

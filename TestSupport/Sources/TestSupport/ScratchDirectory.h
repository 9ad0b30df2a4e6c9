#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "FileSystem/TemporaryDirectory.h"

namespace nimbrel::testing {

// A fresh private directory for one test, removed with everything in it when
// the object goes. A directory that cannot be made fails the test at once
// (the process stops: nothing after it could run meaningfully).
class ScratchDirectory {
 public:
  // Made in `parent` ($TMPDIR or /tmp when empty). Tests whose directory
  // holds a listening socket pass "/tmp": a socket's path has a short limit.
  explicit ScratchDirectory(std::string_view prefix = "nimbrel-test-",
                            const std::filesystem::path& parent = {});

  const std::filesystem::path& path() const { return directory_.path(); }
  // "<directory>/<name>" as text.
  std::string file(std::string_view name) const;
  // Writes `contents` to `name` (replacing it) and returns its path; the
  // test fails when the write does.
  std::string write(std::string_view name, std::string_view contents) const;
  // The contents of `name` (a relative name or an absolute path), empty when
  // it cannot be read.
  std::string read(std::string_view name) const;

 private:
  TemporaryDirectory directory_;
};

// The contents of the file at `path`, empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

}  // namespace nimbrel::testing

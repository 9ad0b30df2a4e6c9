#pragma once

#include <cstdint>
#include <string>

#include "Foundation/Error.h"

namespace nimbrel {

// A file refused for what it is or where it leads, not for a failed system
// call (domain "FileKindError"). Made by the regular-file reads of Files.h.
class FileKindError final : public ErrorProtocol {
 public:
  enum Code : std::int64_t {
    // A FIFO, device, socket or directory where a regular file was wanted.
    notRegularFile = 1,
    // A path whose links lead outside the directory it must stay in.
    outsideDirectory = 2,
  };

  // `detail` says what the file is ("a FIFO") or where it leads.
  FileKindError(Code code, std::string path, std::string detail);

  std::string domain() const override { return "FileKindError"; }
  std::int64_t code() const override { return code_; }
  Code kindCode() const { return code_; }
  const std::string& path() const { return path_; }
  // "not a regular file (a FIFO)" or "leads outside <directory> (to <target>)".
  std::string reason() const;
  // "<path> is " / "<path> " plus the reason.
  std::string description() const override;

 private:
  Code code_;
  std::string path_;
  std::string detail_;
};

// What kind of file `mode` (st_mode) describes: "a regular file", "a
// directory", "a FIFO", "a character device", "a block device", "a socket",
// "a symbolic link".
std::string fileKindText(unsigned mode);

}  // namespace nimbrel

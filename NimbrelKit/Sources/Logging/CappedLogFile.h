#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "FileSystem/UniqueFd.h"
#include "Foundation/Result.h"

namespace nimbrel {

// A log file that stays small: when a line would take it past its cap, the
// file becomes "<path>.1" (replacing the one kept before) and a fresh file
// starts at the path, so at most two files of at most `cap` bytes each hold
// the log (a single line longer than the cap is cut to fit, its line feed
// kept). Lines never
// straddle two files. Shared by the handlers that write to it; `write` is
// safe from any thread (one lock), and, like every log output, never fails:
// a file that cannot be rotated or written drops lines.
class CappedLogFile {
 public:
  // 10 MB.
  static constexpr std::size_t kDefaultCap = 10'000'000;

  struct Options {
    std::size_t cap = kDefaultCap;
    // Descriptors pointed at the fresh file after each rotation (with dup2),
    // such as the standard output and error of a service whose output is
    // this file.
    std::vector<int> followers;
  };

  // Opens (creating, mode 0600) or continues the regular file at `path`;
  // fails (SystemError) when it cannot be opened or is no regular file.
  static Result<std::shared_ptr<CappedLogFile>> open(std::filesystem::path path, Options options);
  // Continues the file at `path` through `fd`, already open for appending
  // to it (a service's standard output); the file takes the descriptor.
  static std::shared_ptr<CappedLogFile> adopt(UniqueFd fd, std::filesystem::path path,
                                              Options options);

  // Appends `line` (a whole line with its newline) as one write.
  void write(std::string_view line);
  // Appends `lines` (whole lines, each with its newline) in as few writes
  // as the cap allows: one, unless a rotation falls among them, which then
  // happens between two lines.
  void writeLines(std::string_view lines);

  // The descriptor of the current file, read without the lock, for a
  // signal handler's last write (which the cap does not count).
  int signalSafeDescriptor() const { return signalSafeFd_.load(std::memory_order_acquire); }

  // The descriptor of the current file; it changes at each rotation.
  int fileDescriptor() const;
  const std::filesystem::path& path() const { return path_; }

  CappedLogFile(UniqueFd fd, std::filesystem::path path, Options options, std::size_t size);

 private:
  void writeLocked(std::string_view line);
  void rotateLocked();
  // Opens the file at the path afresh (after a rotation, or when the last
  // open failed) and points the followers at it.
  void reopenLocked();

  const std::filesystem::path path_;
  const Options options_;
  mutable std::mutex mutex_;
  UniqueFd fd_;
  std::atomic<int> signalSafeFd_;
  std::size_t size_;
};

}  // namespace nimbrel

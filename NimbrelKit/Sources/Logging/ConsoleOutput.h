#pragma once

#include <unistd.h>

#include <string_view>

namespace nimbrel {

// Where console lines go: a file descriptor, standard output by default. The
// descriptor is not owned; it must stay open while handlers use it.
//
// `write` hands each line to the kernel as one write(2) and, under a
// process-wide console lock, finishes a short or interrupted write before any
// other line starts, so lines written from many threads never interleave.
// Write failures (a closed descriptor, a full disk) drop the rest of the line:
// logging never fails.
class ConsoleOutput {
 public:
  explicit ConsoleOutput(int fileDescriptor = STDOUT_FILENO) : fd_(fileDescriptor) {}

  int fileDescriptor() const { return fd_; }

  // Writes `text` (a whole line including its newline) as one unit.
  void write(std::string_view text) const;

 private:
  int fd_;
};

}  // namespace nimbrel

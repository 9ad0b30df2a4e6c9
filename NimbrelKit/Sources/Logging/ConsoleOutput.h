#pragma once

#include <unistd.h>

#include <memory>
#include <string_view>
#include <utility>

#include "Logging/CappedLogFile.h"
#include "Logging/GatheringLogWriter.h"

namespace nimbrel {

// Where console lines go: a file descriptor, standard output by default, or
// a `CappedLogFile`. The descriptor is not owned; it must stay open while
// handlers use it.
//
// `write` hands each line to the kernel as one write(2) and, under a
// process-wide console lock, finishes a short or interrupted write before any
// other line starts, so lines written from many threads never interleave.
// A gathering output hands lines to its writer instead, which keeps them
// whole and in order and writes them in batches.
// Write failures (a closed descriptor, a full disk) drop the rest of the line:
// logging never fails.
class ConsoleOutput {
 public:
  explicit ConsoleOutput(int fileDescriptor = STDOUT_FILENO) : fd_(fileDescriptor) {}
  // Lines go to a capped log file, shared with every output made from it.
  explicit ConsoleOutput(std::shared_ptr<CappedLogFile> file)
      : fd_(file->fileDescriptor()), file_(std::move(file)) {}
  // Lines go through a writer that gathers them into batches (see
  // GatheringLogWriter), shared with every output made from it.
  explicit ConsoleOutput(std::shared_ptr<GatheringLogWriter> writer)
      : fd_(writer->fileDescriptor()), writer_(std::move(writer)) {}

  int fileDescriptor() const {
    return writer_ ? writer_->fileDescriptor() : file_ ? file_->fileDescriptor() : fd_;
  }

  // Writes `text` (a whole line including its newline) as one unit.
  void write(std::string_view text) const;

 private:
  int fd_;
  std::shared_ptr<CappedLogFile> file_;
  std::shared_ptr<GatheringLogWriter> writer_;
};

}  // namespace nimbrel

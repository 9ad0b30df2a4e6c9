#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "Logging/CappedLogFile.h"

namespace nimbrel {

// Gathers log lines and writes them in batches, one write(2) per batch, so
// a process that logs on every call does not make a system call per line.
//
// `write` copies the line into a buffer and returns; a writer thread of the
// object's own hands whatever has gathered to the descriptor (or the capped
// file) in one write: at once for the first line after a quiet
// `kGatherTime`, and after that, while lines keep coming, once per
// `kGatherTime` or when the buffer is half full. Only the first line after
// a quiet time wakes the thread. Lines stay whole and in the order `write`
// took them, across threads. A line longer than half the buffer is written
// at once, after what gathered before it.
//
// Nothing gathered is lost when the process ends: `flush`, the destructor
// and the process's exit (an atexit handler) write it, and so does the
// handler this class installs, once, for the crash and termination signals
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM, SIGINT, SIGHUP,
// SIGQUIT): it writes the gathered lines with write(2) and then hands the
// signal to the handler that was there before, or to the default action
// (the process still dies of it; a fatal precondition aborts and so is
// covered). What the writer thread was writing at that moment may then be
// written twice; nothing is left out. A process killed with SIGKILL loses
// what was gathered since the last batch.
//
// Thread-safe. Write failures drop lines (logging never fails). Owns its
// thread; at most `kMaximumWriters` writers exist at a time (beyond that,
// further writers write every line at once, as an ungathered output does).
class GatheringLogWriter {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr std::chrono::milliseconds kGatherTime{1};
  static constexpr std::size_t kMaximumWriters = 8;

  // Lines go to `fileDescriptor`, which is not owned and must stay open for
  // the writer's life.
  explicit GatheringLogWriter(int fileDescriptor);
  // Lines go to `file`, rotated there (`CappedLogFile::writeLines`).
  explicit GatheringLogWriter(std::shared_ptr<CappedLogFile> file);
  // Writes what gathered and ends the thread.
  ~GatheringLogWriter();
  GatheringLogWriter(const GatheringLogWriter&) = delete;
  GatheringLogWriter& operator=(const GatheringLogWriter&) = delete;

  // Takes `line` (a whole line including its newline).
  void write(std::string_view line);
  // Returns once everything taken so far is written.
  void flush();

  // Where the lines go: the descriptor, or the capped file's current one.
  int fileDescriptor() const { return descriptor(); }

  // Writes what every writer of the process gathered and returns once it is
  // written: for a process that ends with _exit (the atexit handler does
  // this for exit).
  static void flushAll();
  // Writes what every writer of the process gathered, with write(2) only:
  // safe in a signal handler.
  static void flushAllFromSignalHandler();

 private:
  struct Buffer {
    char bytes[kBufferSize];
    // Bytes of whole lines in `bytes`; a signal handler reads up to it.
    std::atomic<std::size_t> size{0};
  };

  void start();
  void run();
  // Writes the active buffer, if it holds anything, after swapping in the
  // other; holds `writeMutex_` (so batches leave in order).
  void drain();
  void writeOut(std::string_view lines) const;
  int descriptor() const;

  const int fd_ = -1;
  const std::shared_ptr<CappedLogFile> file_;
  std::unique_ptr<Buffer> buffers_[2];
  std::atomic<Buffer*> active_;
  // The buffer being written by `drain`, for a signal handler.
  std::atomic<Buffer*> inFlight_{nullptr};
  std::mutex writeMutex_;  // before `mutex_`
  std::mutex mutex_;
  std::condition_variable wake_;
  bool idle_ = false;       // the thread waits for a first line
  bool gathering_ = false;  // the thread waits, for a time, for more lines
  bool stop_ = false;
  std::size_t slot_ = kMaximumWriters;
  std::thread thread_;
};

}  // namespace nimbrel

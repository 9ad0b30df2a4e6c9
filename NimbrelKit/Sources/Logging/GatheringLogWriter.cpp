#include "Logging/GatheringLogWriter.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "FileSystem/SystemCalls.h"

namespace nimbrel {
namespace {

// The writers a signal handler or the exit flushes. Slots are claimed and
// released with atomics, never allocated, so a handler can walk them.
std::atomic<GatheringLogWriter*> writers[GatheringLogWriter::kMaximumWriters];

constexpr int kFlushedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
                                   SIGTERM, SIGINT, SIGHUP, SIGQUIT};
struct sigaction previousActions[std::size(kFlushedSignals)];

// write(2) until done or failed; async-signal-safe.
void writeRaw(int fd, const char* bytes, std::size_t size) {
  while (fd >= 0 && size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void onSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  GatheringLogWriter::flushAllFromSignalHandler();
  errno = savedErrno;
  for (std::size_t i = 0; i < std::size(kFlushedSignals); ++i) {
    if (kFlushedSignals[i] != signal) continue;
    const struct sigaction& previous = previousActions[i];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
    if (previous.sa_handler == SIG_IGN) return;
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != nullptr) {
      previous.sa_handler(signal);
      return;
    }
    // The default action, once this handler returns (the signal stays
    // blocked until then; a fault happens again at once).
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
}

void installProcessHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit([] { GatheringLogWriter::flushAll(); });
    for (std::size_t i = 0; i < std::size(kFlushedSignals); ++i) {
      struct sigaction action {};
      action.sa_sigaction = onSignal;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      ::sigaction(kFlushedSignals[i], &action, &previousActions[i]);
    }
  });
}

}  // namespace

GatheringLogWriter::GatheringLogWriter(int fileDescriptor) : fd_(fileDescriptor) { start(); }

GatheringLogWriter::GatheringLogWriter(std::shared_ptr<CappedLogFile> file)
    : file_(std::move(file)) {
  start();
}

void GatheringLogWriter::start() {
  buffers_[0] = std::make_unique<Buffer>();
  buffers_[1] = std::make_unique<Buffer>();
  active_.store(buffers_[0].get(), std::memory_order_release);
  for (std::size_t i = 0; i < kMaximumWriters; ++i) {
    GatheringLogWriter* expected = nullptr;
    if (writers[i].compare_exchange_strong(expected, this, std::memory_order_acq_rel)) {
      slot_ = i;
      break;
    }
  }
  if (slot_ == kMaximumWriters) return;  // ungathered: every line at once
  installProcessHooks();
  thread_ = std::thread([this] { run(); });
}

GatheringLogWriter::~GatheringLogWriter() {
  if (thread_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  flush();
  if (slot_ < kMaximumWriters) writers[slot_].store(nullptr, std::memory_order_release);
}

int GatheringLogWriter::descriptor() const { return file_ ? file_->signalSafeDescriptor() : fd_; }

void GatheringLogWriter::writeOut(std::string_view lines) const {
  if (lines.empty()) return;
  if (file_) {
    file_->writeLines(lines);
  } else {
    [[maybe_unused]] const auto written = writeFully(fd_, lines);
  }
}

void GatheringLogWriter::write(std::string_view line) {
  if (slot_ == kMaximumWriters || line.size() > kBufferSize / 2) {
    const std::lock_guard writing(writeMutex_);
    drain();
    writeOut(line);
    return;
  }
  for (;;) {
    std::unique_lock lock(mutex_);
    Buffer* buffer = active_.load(std::memory_order_relaxed);
    const std::size_t size = buffer->size.load(std::memory_order_relaxed);
    if (size + line.size() > kBufferSize) {
      // Full: write it here (waiting for a batch in flight), then retry.
      lock.unlock();
      flush();
      continue;
    }
    std::memcpy(buffer->bytes + size, line.data(), line.size());
    buffer->size.store(size + line.size(), std::memory_order_release);
    const bool first = idle_;
    const bool halfFull =
        gathering_ && size < kBufferSize / 2 && size + line.size() >= kBufferSize / 2;
    idle_ = false;
    lock.unlock();
    if (first || halfFull) wake_.notify_one();
    return;
  }
}

void GatheringLogWriter::flush() {
  const std::lock_guard writing(writeMutex_);
  drain();
}

void GatheringLogWriter::drain() {
  Buffer* full = nullptr;
  {
    const std::lock_guard lock(mutex_);
    full = active_.load(std::memory_order_relaxed);
    if (full->size.load(std::memory_order_relaxed) == 0) return;
    // In flight before it stops being active: a signal handler arriving
    // between the two stores still finds the gathered lines.
    inFlight_.store(full, std::memory_order_release);
    active_.store(full == buffers_[0].get() ? buffers_[1].get() : buffers_[0].get(),
                  std::memory_order_release);
  }
  writeOut(std::string_view(full->bytes, full->size.load(std::memory_order_acquire)));
  inFlight_.store(nullptr, std::memory_order_release);
  full->size.store(0, std::memory_order_release);
}

void GatheringLogWriter::run() {
  for (bool wrote = false;; wrote = true) {
    {
      std::unique_lock lock(mutex_);
      const auto pending = [&] {
        return active_.load(std::memory_order_relaxed)->size.load(std::memory_order_relaxed);
      };
      if (wrote && !stop_) {
        // Lines that follow a batch within the gathering time wait for the
        // next one, and wake nobody: a process that logs on every call,
        // however fast the calls come one after another, writes at most once
        // per gathering time and its callers make no system call for it.
        gathering_ = true;
        wake_.wait_for(lock, kGatherTime, [&] { return stop_ || pending() >= kBufferSize / 2; });
        gathering_ = false;
      }
      if (pending() == 0 && !stop_) {
        // Quiet: the next line wakes the thread and is written at once.
        idle_ = true;
        wake_.wait(lock, [&] { return stop_ || pending() > 0; });
        idle_ = false;
      }
      if (stop_) return;  // the destructor writes the rest
    }
    flush();
  }
}

void GatheringLogWriter::flushAll() {
  for (auto& slot : writers) {
    if (GatheringLogWriter* writer = slot.load(std::memory_order_acquire)) writer->flush();
  }
}

void GatheringLogWriter::flushAllFromSignalHandler() {
  for (auto& slot : writers) {
    GatheringLogWriter* writer = slot.load(std::memory_order_acquire);
    if (writer == nullptr) continue;
    const int fd = writer->descriptor();
    if (Buffer* inFlight = writer->inFlight_.load(std::memory_order_acquire)) {
      writeRaw(fd, inFlight->bytes, inFlight->size.load(std::memory_order_acquire));
    }
    Buffer* active = writer->active_.load(std::memory_order_acquire);
    if (active != writer->inFlight_.load(std::memory_order_acquire)) {
      const std::size_t size = active->size.exchange(0, std::memory_order_acq_rel);
      writeRaw(fd, active->bytes, size);
    }
  }
}

}  // namespace nimbrel

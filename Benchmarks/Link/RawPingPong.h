#pragma once

// The raw reference of the link benchmarks: a child process that answers
// each request of fixed size with a fixed response over a Unix socket, with
// plain read/write and nothing else, and the client's blocking round trip.
// Fork it before the benchmark starts any thread.

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "Foundation/Value.h"

namespace nimbrel::bench {

inline bool readExactly(int fd, std::uint8_t* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

inline bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Answers every whole request it has read, all in one write, until the
// socket closes; never returns.
[[noreturn]] inline void runRawService(int fd, const Data& request, const Data& response) {
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::vector<std::uint8_t> answers;
  std::size_t partial = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    const std::size_t total = partial + static_cast<std::size_t>(n);
    const std::size_t count = total / request.size();
    partial = total % request.size();
    answers.clear();
    for (std::size_t i = 0; i < count; ++i) {
      answers.insert(answers.end(), response.begin(), response.end());
    }
    if (!answers.empty() && !writeAll(fd, answers.data(), answers.size())) break;
  }
  ::_exit(0);
}

// The client end: forks the child at construction; `round()` is one blocking
// round trip in microseconds (negative on failure).
class RawPingPong {
 public:
  RawPingPong(const Data& request, const Data& response)
      : request_(request), buffer_(response.size()) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(fds[0]);
      runRawService(fds[1], request, response);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~RawPingPong() {
    if (fd_ >= 0) ::close(fd_);
    if (child_ > 0) {
      int status;
      ::waitpid(child_, &status, 0);
    }
  }
  RawPingPong(const RawPingPong&) = delete;
  RawPingPong& operator=(const RawPingPong&) = delete;

  double round() {
    const auto start = std::chrono::steady_clock::now();
    if (fd_ < 0 || !writeAll(fd_, request_.data(), request_.size()) ||
        !readExactly(fd_, buffer_.data(), buffer_.size())) {
      return -1;
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
  }
  int fd() const { return fd_; }

 private:
  Data request_;
  std::vector<std::uint8_t> buffer_;
  pid_t child_ = -1;
  int fd_ = -1;
};

}  // namespace nimbrel::bench

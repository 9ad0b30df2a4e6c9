#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Foundation/Result.h"

namespace nimbrel::testing {

// One request as the server read it.
struct LoopbackHTTPRequest {
  std::string method;
  std::string target;  // the path and query as sent ("/search?q=a")
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header named `name` (any case).
  std::optional<std::string> header(std::string_view name) const;
};

// What the server answers.
struct LoopbackHTTPResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Waited before the status line, ended early when the client hangs up
  // (counted in `abandonedRequests`) or the server stops.
  std::chrono::milliseconds delay{0};
  // Sends the body in chunks without a Content-Length, so the client learns
  // its size only by reading it.
  bool chunked = false;
};

// A small real HTTP/1.1 server on 127.0.0.1 and a port of its own, for
// tests and benchmarks: one thread accepts, one thread per connection reads
// requests (keep-alive, Content-Length bodies) and writes what `handler`
// answers. The handler runs on connection threads, several at once. Every
// request is recorded. Destruction stops it, closes every connection and
// joins its threads.
class LoopbackHTTPServer {
 public:
  using Handler = std::function<LoopbackHTTPResponse(const LoopbackHTTPRequest&)>;

  // Listens and starts accepting; fails when no socket can be bound.
  static Result<std::unique_ptr<LoopbackHTTPServer>> start(Handler handler);
  ~LoopbackHTTPServer();
  LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
  LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;

  // Every request read so far, in the order they arrived.
  std::vector<LoopbackHTTPRequest> requests() const;
  // Waits (bounded by `timeout`) until `count` requests have been read.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Requests whose client hung up while the server waited to answer.
  int abandonedRequests() const;
  // Waits (bounded by `timeout`) until `count` requests were abandoned.
  bool waitForAbandoned(int count, std::chrono::milliseconds timeout) const;

 private:
  struct Tag {};

 public:
  LoopbackHTTPServer(Tag, int listening, int wake, int port, Handler handler);

 private:
  void acceptLoop();
  void serve(int client);
  // Waits up to `delay` for the client to hang up or the server to stop:
  // true when the answer should still be sent.
  bool waitBeforeAnswer(int client, std::chrono::milliseconds delay);

  const int listening_;
  const int wake_;
  const int port_;
  const Handler handler_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<LoopbackHTTPRequest> requests_;
  std::vector<int> clients_;
  int abandoned_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> connectionThreads_;
  std::thread acceptThread_;
};

}  // namespace nimbrel::testing

/*
 * Serves HTTP/1.1 on a loopback port for tests, with one thread that accepts and one thread for
 * each connection. A connection thread collects bytes until a request is complete, records it,
 * asks the handler for a response, waits out the response's delay and sends it. The records, the
 * client list and the stop flag are shared under one mutex, and a condition variable wakes tests
 * that wait for requests or for clients that gave up. An eventfd watched by the polling calls
 * brings all threads to an end when the server is destroyed.
 */
#include "HTTPTestSupport/LoopbackHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Foundation/SystemError.h"

namespace nimbrel::testing {
namespace {

// Folds only A to Z, independent of the locale, which suits HTTP field names: "content-length"
// matches "Content-Length".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// send may take only part of the bytes, so the rest is sent again until nothing is left.
// MSG_NOSIGNAL turns a closed peer into a false result; without it SIGPIPE could end the test
// process.
bool sendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Appends what the client sends next; false once it hung up or the server
// stops (`wake` readable).
bool receiveMore(int client, int wake, std::string& buffer) {
  for (;;) {
    pollfd fds[2] = {{client, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Checked before the client, so a stop wins even when more bytes are waiting.
    if (fds[1].revents != 0) return false;
    char chunk[65536];
    const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

std::string responseText(const LoopbackHTTPResponse& response, bool headOnly) {
  std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
  if (response.chunked) {
    text += "Transfer-Encoding: chunked\r\n\r\n";
    // An answer to HEAD carries the same headers as one to GET but no body, not even the closing
    // chunk.
    if (headOnly) return text;
    // Chunk sizes are in hexadecimal: a body of 70000 bytes goes out as 10000 (65536 bytes) and
    // 1170 (4464 bytes), then the 0 that ends it. An empty body skips the loop, since a chunk of
    // size 0 would end the message early.
    for (std::size_t at = 0; at < response.body.size(); at += 65536) {
      const std::string_view piece = std::string_view(response.body).substr(at, 65536);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      text.append(size).append(piece).append("\r\n");
    }
    return text + "0\r\n\r\n";
  }
  text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
  if (!headOnly) text += response.body;
  return text;
}

}  // namespace

// The first matching field wins when a name is repeated; nullopt tells a missing field from an
// empty one.
std::optional<std::string> LoopbackHTTPRequest::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (equalsIgnoringCase(field, name)) return value;
  }
  return std::nullopt;
}

Result<std::unique_ptr<LoopbackHTTPServer>> LoopbackHTTPServer::start(Handler handler) {
  const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listening < 0) return Error(SystemError::fromErrno("socket"));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so tests can run side by side. getsockname below then
  // writes the chosen port into address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listening, 64) != 0 ||
      ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The error is built before the socket is closed because close may overwrite errno.
    Error failed = SystemError::fromErrno("bind");
    ::close(listening);
    return failed;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    Error failed = SystemError::fromErrno("eventfd");
    ::close(listening);
    return failed;
  }
  auto server = std::make_unique<LoopbackHTTPServer>(Tag{}, listening, wake,
                                                     ntohs(address.sin_port), std::move(handler));
  // The thread gets a plain pointer to the server. It stays valid because the destructor joins
  // this thread before the members go away.
  server->acceptThread_ = std::thread([raw = server.get()] { raw->acceptLoop(); });
  return server;
}

LoopbackHTTPServer::LoopbackHTTPServer(Tag, int listening, int wake, int port, Handler handler)
    : listening_(listening), wake_(wake), port_(port), handler_(std::move(handler)) {}

// The lock is released before the joins because each connection thread needs it to take itself off
// the client list. The accept thread is joined first, so connectionThreads_ can no longer grow
// while it is walked.
LoopbackHTTPServer::~LoopbackHTTPServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const int client : clients_) ::shutdown(client, SHUT_RDWR);
  }
  // Nobody reads the eventfd, so this single write keeps it readable for all threads that poll it,
  // now or later.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
  if (acceptThread_.joinable()) acceptThread_.join();
  for (auto& thread : connectionThreads_) thread.join();
  ::close(listening_);
  ::close(wake_);
}

std::string LoopbackHTTPServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<LoopbackHTTPRequest> LoopbackHTTPServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int LoopbackHTTPServer::abandonedRequests() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

// True at once when enough requests have already arrived, and false if the timeout passes first.
// The count covers the server's whole life, not just the time since the call.
bool LoopbackHTTPServer::waitForRequests(std::size_t count,
                                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool LoopbackHTTPServer::waitForAbandoned(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return abandoned_ >= count; });
}

void LoopbackHTTPServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listening_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Holding the lock from the check to the registration closes a gap with the destructor: either
    // it finds this client in clients_ and shuts it down, or this loop sees stopping_ and closes
    // it.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(client);
      return;
    }
    clients_.push_back(client);
    connectionThreads_.emplace_back([this, client] { serve(client); });
  }
}

// True means the delay has passed and the answer should go out; false means the client left or the
// server is stopping. A delay of zero returns true without looking at the connection.
bool LoopbackHTTPServer::waitBeforeAnswer(int client, std::chrono::milliseconds delay) {
  const auto deadline = std::chrono::steady_clock::now() + delay;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    // Asks for POLLRDHUP and not POLLIN, so a client that sends its next request early does not
    // end the wait. One that closes only its sending side does count as gone.
    pollfd fds[2] = {{client, POLLRDHUP, 0}, {wake_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Zero means the poll ran its full time, so the answer is due; a negative value is a failure.
    if (ready <= 0) return ready == 0;
    if (fds[1].revents != 0) return false;
    if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      std::lock_guard lock(mutex_);
      ++abandoned_;
      changed_.notify_all();
      return false;
    }
  }
}

// The buffer outlives each request, since one read may bring the end of a request and the start of
// the next.
void LoopbackHTTPServer::serve(int client) {
  std::string buffer;
  for (bool open = true; open;) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!receiveMore(client, wake_, buffer)) {
        open = false;
        break;
      }
    }
    if (!open) break;
    LoopbackHTTPRequest request;
    const std::string head = buffer.substr(0, end);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target starts at 4 and is 6 - 3 - 1
    // = 2 characters long.
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::size_t contentLength = 0;
    while (lineEnd != std::string::npos) {
      const std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      // The last header has no line break after it, because head stops before the blank line. The
      // npos length then takes the rest of the text.
      const std::string_view line = std::string_view(head).substr(
          start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      request.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                   std::string(trimmed(line.substr(colon + 1))));
      if (equalsIgnoringCase(request.headers.back().first, "Content-Length")) {
        contentLength = std::strtoull(request.headers.back().second.c_str(), nullptr, 10);
      }
    }
    // The body starts four bytes after end, past the blank line. Without a Content-Length the
    // length stays 0 and the request is complete with its headers.
    while (buffer.size() < end + 4 + contentLength) {
      if (!receiveMore(client, wake_, buffer)) {
        open = false;
        break;
      }
    }
    if (!open) break;
    request.body = buffer.substr(end + 4, contentLength);
    buffer.erase(0, end + 4 + contentLength);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so a test can wait for a request whose answer is still
      // being held back.
      requests_.push_back(request);
      changed_.notify_all();
    }
    // Called without the lock and on the connection's own thread, so a handler can run for several
    // clients at once and must guard any state it shares.
    const LoopbackHTTPResponse response = handler_(request);
    if (!waitBeforeAnswer(client, response.delay)) break;
    if (!sendAll(client, responseText(response, request.method == "HEAD"))) break;
    const auto connection = request.header("Connection");
    if (connection && equalsIgnoringCase(*connection, "close")) break;
  }
  std::lock_guard lock(mutex_);
  // The descriptor leaves the list before it is closed, under the same lock. Otherwise the
  // destructor could shut down an unrelated descriptor that had been given the same number.
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
  ::close(client);
}

}  // namespace nimbrel::testing

#include "Link/Connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "FileSystem/SystemCalls.h"
#include "Foundation/SystemError.h"
#include "Link/LinkDiagnostics.h"
#include "Link/LinkError.h"
#include "Link/LinkOutputBatch.h"
#include "Link/UnixSocket.h"

namespace nimbrel {
namespace {

// The most one read takes, and the room asked of the decoder for it.
constexpr std::size_t kReadChunk = 64 * 1024;
// How long `invalidate()` keeps writing queued output to a peer that does
// not read before giving up on it.
constexpr std::chrono::milliseconds kCloseFlushGrace{2000};
// Gathered output is written at the latest when it reaches this size, so a
// long batch of deliveries does not hold all of its replies back.
constexpr std::size_t kGatherLimit = 64 * 1024;

// The connection whose IO thread is delivering a batch on this thread: its
// sends are gathered and written once after the batch.
thread_local const Connection* tGathering = nullptr;

// Marks this thread as delivering for `connection` and puts the earlier mark back on every way
// out, so scopes can nest. write compares the mark with its own connection, so sends on other
// connections are not gathered by it.
class GatherScope {
 public:
  explicit GatherScope(const Connection* connection) : outer_(tGathering) {
    tGathering = connection;
  }
  ~GatherScope() { tGathering = outer_; }
  GatherScope(const GatherScope&) = delete;
  GatherScope& operator=(const GatherScope&) = delete;

 private:
  const Connection* outer_;
};

LinkError invalidConnection() {
  return LinkError(LinkError::connectionInvalid, "Connection invalidated");
}

// A peer may send any value as its error; a string is used as the text itself, anything else
// through its description.
std::string describe(const Value& value) {
  const std::string* text = value.stringValue();
  return text != nullptr ? *text : value.description();
}

}  // namespace

// ---------------------------------------------------------------------------
// LinkReply

struct LinkReply::State {
  // Weak, so a handler that keeps a reply for later does not keep the connection alive.
  std::weak_ptr<Connection> connection;
  std::uint32_t msgid = 0;
  std::string method;
  std::string label;
  std::atomic<bool> sent{false};

  // Runs when the last copy of the reply is gone. A request nobody answered gets an error response
  // here, so that its sender does not wait forever.
  ~State() {
    if (sent.load()) return;
    auto strong = connection.lock();
    // Once the connection has ended no answer can go out; its end was
    // recorded already, and a line per dropped reply would only repeat it.
    if (!strong || !strong->isValid()) return;
    reportLinkDiagnostic({LinkDiagnostic::Level::warning,
                          "Reply never sent",
                          {{"connection", label}, {"method", method}}});
    (void)strong->sendResponse(msgid, Value(), Value("Reply never sent for " + method));
  }
};

// Sends `arguments` as the request's result. The reply passed along with a notification has no
// state, so calling it does nothing.
void LinkReply::operator()(Value::Array arguments) const {
  if (!state_) return;
  // The exchange lets exactly one of several concurrent callers through. It comes before the send,
  // so the destructor of the state adds no second answer even when the send fails.
  if (state_->sent.exchange(true)) {
    reportLinkDiagnostic({LinkDiagnostic::Level::warning,
                          "Reply sent twice",
                          {{"connection", state_->label}, {"method", state_->method}}});
    return;
  }
  auto connection = state_->connection.lock();
  if (!connection) return;
  auto sent = connection->sendResponse(state_->msgid, Value(std::move(arguments)), Value());
  // Both failures picked out here arise in write before a byte has left, so the msgid is still
  // unanswered and a short error can take the result's place.
  const auto* link = sent ? nullptr : sent.error().as<LinkError>();
  if (link != nullptr && (link->linkCode() == LinkError::notTransferable ||
                          link->linkCode() == LinkError::messageTooLarge)) {
    // The requester still gets an answer, so its request does not wait
    // forever. (Socket failures need none: the connection is ending.)
    reportLinkDiagnostic({LinkDiagnostic::Level::error,
                          "Reply not sent",
                          {{"connection", state_->label},
                           {"method", state_->method},
                           {"error", sent.error().description()}}});
    (void)connection->sendResponse(state_->msgid, Value(),
                                   Value("Reply not sent: " + link->message()));
  }
}

// ---------------------------------------------------------------------------
// RemoteObjectProxy

RemoteObjectProxy::RemoteObjectProxy(std::weak_ptr<Connection> connection, DispatchQueue queue,
                                     std::shared_ptr<const LinkErrorHandler> errorHandler)
    : connection_(std::move(connection)),
      queue_(std::move(queue)),
      errorHandler_(std::move(errorHandler)) {}

// Without a queue the handler runs on the calling thread. The block captures the shared pointer,
// so the handler stays alive even if the proxy is gone by the time it runs.
void RemoteObjectProxy::fail(const Error& error) const {
  if (!errorHandler_ || !*errorHandler_) return;
  auto handler = errorHandler_;
  if (queue_) {
    queue_->async([handler, error] { (*handler)(error); });
  } else {
    (*handler)(error);
  }
}

void RemoteObjectProxy::send(std::string method, Value::Array params) const {
  auto connection = connection_.lock();
  if (!connection) return fail(invalidConnection());
  // sendNotification only returns its error, so it is passed to the handler here; sendRequest
  // reports for itself.
  if (auto sent = connection->sendNotification(std::move(method), std::move(params)); !sent) {
    fail(sent.error());
  }
}

void RemoteObjectProxy::send(std::string method, Value::Array params,
                             LinkReplyHandler reply) const {
  auto connection = connection_.lock();
  if (!connection) return fail(invalidConnection());
  // On failure sendRequest has already handed the error to the handler.
  (void)connection->sendRequest(std::move(method), std::move(params), std::move(reply),
                                errorHandler_);
}

void RemoteObjectProxy::send(std::string method, Value::Array params, LinkReplyHandler reply,
                             LinkErrorHandler onFailure) const {
  auto handler = std::make_shared<const LinkErrorHandler>(std::move(onFailure));
  auto connection = connection_.lock();
  if (!connection) {
    if (*handler) {
      const Error error = invalidConnection();
      if (queue_) {
        queue_->async([handler, error] { (*handler)(error); });
      } else {
        (*handler)(error);
      }
    }
    return;
  }
  (void)connection->sendRequest(std::move(method), std::move(params), std::move(reply),
                                std::move(handler));
}

// ---------------------------------------------------------------------------
// Connection: set-up

std::shared_ptr<Connection> Connection::make(UniqueFd socket, Role role, Options options) {
  (void)setNonBlocking(socket.get());
  // Other threads write to this eventfd to get the IO thread out of poll. It is non-blocking, so
  // neither waking nor draining can hang.
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) fatalError("eventfd failed: " + SystemError::fromErrno("eventfd").description());
  return std::shared_ptr<Connection>(
      new Connection(std::move(socket), std::move(wake), role, std::move(options)));
}

Result<std::shared_ptr<Connection>> Connection::connectToService(std::string_view name,
                                                                 const ServiceLaunchOptions& launch,
                                                                 std::size_t maximumMessageSize) {
  auto socket = connectOrLaunchService(name, launch);
  if (!socket) return socket.error();
  return make(std::move(socket).value(), Role::client,
              Options{maximumMessageSize, std::string(name)});
}

Connection::Connection(UniqueFd socket, UniqueFd wake, Role role, Options options)
    : role_(role),
      options_(std::move(options)),
      queue_("link." + options_.label),
      socket_(std::move(socket)),
      wake_(std::move(wake)) {}

Connection::~Connection() {
  // Never resumed (or never reached the IO thread's end): close it now. The
  // handlers still run on the queue; they do not refer to this object.
  if (!ended_.load()) {
    invalidateRequested_.store(true);
    finish(EndReason::invalidated);
  }
}

// The setters swap under the lock and let the old value go after it: its
// destructor may call back into this connection.
void Connection::setExportedObject(std::shared_ptr<LinkExportedObject> object) {
  MutexLock lock(mutex_);
  exportedObject_.swap(object);
}

RemoteObjectProxy Connection::remoteObjectProxy(LinkErrorHandler errorHandler) {
  // The weak pointer lets a proxy outlast its connection. All requests of one proxy share one
  // handler object, and finish relies on that identity to fold their losses into a single report.
  return RemoteObjectProxy(
      weak_from_this(), queue_,
      errorHandler ? std::make_shared<const LinkErrorHandler>(std::move(errorHandler)) : nullptr);
}

void Connection::setInvalidationHandler(std::function<void()> handler) {
  MutexLock lock(mutex_);
  invalidationHandler_.swap(handler);
}

void Connection::setInterruptionHandler(std::function<void()> handler) {
  MutexLock lock(mutex_);
  interruptionHandler_.swap(handler);
}

void Connection::setEndObserver(std::function<void()> observer) {
  MutexLock lock(mutex_);
  endObserver_.swap(observer);
}

void Connection::resume() {
  {
    MutexLock lock(mutex_);
    if (resumed_ || ended_.load() || invalidateRequested_.load()) return;
    resumed_ = true;
  }
  // Detached: `invalidate()` may be called from the connection's own queue,
  // which the IO thread may be waiting for, so nobody ever joins it. It
  // holds the connection until it has finished.
  std::thread([self = shared_from_this()] { self->run(); }).detach();
}

void Connection::invalidate() {
  if (invalidateRequested_.exchange(true)) return;
  bool resumed;
  {
    MutexLock lock(mutex_);
    resumed = resumed_;
  }
  if (resumed) {
    wakeIoThread();
  } else {
    finish(EndReason::invalidated);
  }
}

// ---------------------------------------------------------------------------
// Connection: sending

Result<void> Connection::sendNotification(std::string method, Value::Array params) {
  return write(LinkMessage::notification(std::move(method), std::move(params)));
}

Result<void> Connection::sendRequest(std::string method, Value::Array params,
                                     LinkReplyHandler reply,
                                     std::shared_ptr<const LinkErrorHandler> errorHandler) {
  auto report = [&](const Error& error) {
    if (errorHandler && *errorHandler) {
      queue_.async([errorHandler, error] { (*errorHandler)(error); });
    }
  };
  std::uint32_t msgid;
  {
    MutexLock lock(mutex_);
    if (ended_.load() || invalidateRequested_.load()) {
      report(invalidConnection());
      return invalidConnection();
    }
    // Registered before the bytes leave, since the response may come back
    // before `write` returns. Ids wrap; one still waiting is skipped.
    do {
      msgid = nextMsgid_++;
    } while (pending_.contains(msgid));
    pending_.emplace(msgid, PendingRequest{method, std::move(reply), errorHandler});
  }
  auto written = write(LinkMessage::request(msgid, std::move(method), std::move(params)));
  if (!written) {
    bool stillPending;
    {
      MutexLock lock(mutex_);
      stillPending = pending_.erase(msgid) > 0;
    }
    // When the entry is gone the connection ended meanwhile and has
    // reported this request already.
    if (stillPending) report(written.error());
  }
  return written;
}

Result<void> Connection::sendResponse(std::uint32_t msgid, Value result, Value error) {
  return write(LinkMessage::response(msgid, std::move(result), std::move(error)));
}

Result<void> Connection::write(const LinkMessage& message) {
  if (invalidateRequested_.load()) return invalidConnection();
  Data bytes;
  if (auto encoded = appendLinkMessage(bytes, message); !encoded) return encoded;
  if (bytes.size() > options_.maximumMessageSize) {
    const std::size_t size = bytes.size();
    // The refused bytes go now, not when the caller's error handling ends.
    Data().swap(bytes);
    return LinkError(LinkError::messageTooLarge,
                     "Message of " + std::to_string(size) + " bytes is over the link's limit of " +
                         std::to_string(options_.maximumMessageSize) + " bytes");
  }
  MutexLock lock(writeMutex_);
  if (writeClosed_) return invalidConnection();
  const std::size_t unsent = output_.size() - outputOffset_;
  if (unsent > 0 && unsent + bytes.size() > hardOutputLimit()) {
    peerStuck_.store(true);
    wakeIoThread();
    return LinkError(LinkError::peerNotReading,
                     "The peer does not read: " + std::to_string(unsent) + " bytes unsent");
  }
  const bool ioBatch = tGathering == this;
  const bool gathering = ioBatch || LinkOutputBatch::adopt(*this);
  std::size_t offset = 0;
  if (unsent == 0 && !gathering) {
    while (offset < bytes.size()) {
      const ssize_t n = retryingOnInterrupt([&] {
        return ::send(socket_.get(), bytes.data() + offset, bytes.size() - offset,
                      MSG_NOSIGNAL | MSG_DONTWAIT);
      });
      if (n >= 0) {
        offset += static_cast<std::size_t>(n);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        break;
      } else {
        // The IO thread sees the same failure on its side and ends the
        // connection.
        return SystemError::fromErrno("send", options_.label);
      }
    }
    if (offset == bytes.size()) return success();
  }
  if (unsent == 0) {
    output_.clear();
    outputOffset_ = 0;
  }
  output_.insert(output_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
  unsent_.store(output_.size() - outputOffset_);
  hasOutput_.store(true);
  // The IO thread writes gathered output itself after its batch; a thread's
  // batch writes it when it ends, or here once it has grown large. Output
  // queued behind other output leaves with it, written by whoever writes
  // that; what is left of a send the socket did not take goes to the IO
  // thread.
  if (ioBatch) {
    ioGathered_ = true;
  } else if (gathering) {
    if (unsent_.load() >= kGatherLimit) writeGatheredLocked();
  } else if (unsent == 0) {
    handOverToIoThreadLocked();
  }
  return success();
}

void Connection::writeGathered() {
  MutexLock lock(writeMutex_);
  if (writeClosed_ || !hasOutput_.load()) return;
  writeGatheredLocked();
}

void Connection::writeGatheredLocked() {
  if (!flushOutputLocked() || unsent_.load() > 0) handOverToIoThreadLocked();
}

void Connection::handOverToIoThreadLocked() {
  // Woken only when the IO thread was not writing already: it polls for
  // room in the socket until the output is gone.
  if (!ioWrites_.exchange(true)) wakeIoThread();
}

std::size_t Connection::hardOutputLimit() const {
  // Well above the bound at which reading stops, and always roomy enough for two messages of the
  // largest size on top of it. With an unsent bound of 1 MiB and messages of up to 8 MiB, this is
  // max(4, 17) = 17 MiB.
  return std::max(options_.maximumUnsentOutput * 4,
                  options_.maximumUnsentOutput + 2 * options_.maximumMessageSize);
}

bool Connection::flushGathered() {
  MutexLock lock(writeMutex_);
  ioGathered_ = false;
  if (!flushOutputLocked()) return false;
  if (unsent_.load() > 0) ioWrites_.store(true);
  return true;
}

bool Connection::flushHandedOver() {
  MutexLock lock(writeMutex_);
  return flushOutputLocked();
}

bool Connection::flushOutputLocked() {
  while (outputOffset_ < output_.size()) {
    const ssize_t n = retryingOnInterrupt([&] {
      return ::send(socket_.get(), output_.data() + outputOffset_, output_.size() - outputOffset_,
                    MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    if (n >= 0) {
      outputOffset_ += static_cast<std::size_t>(n);
      unsent_.store(output_.size() - outputOffset_);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Written bytes are dropped from the front once they are a good part
      // of the buffer, so a peer that reads slowly does not make it grow.
      if (outputOffset_ > kGatherLimit && outputOffset_ * 2 > output_.size()) {
        output_.erase(output_.begin(),
                      output_.begin() + static_cast<std::ptrdiff_t>(outputOffset_));
        outputOffset_ = 0;
      }
      return true;
    } else {
      return false;
    }
  }
  output_.clear();
  if (output_.capacity() > 4 * kGatherLimit) output_.shrink_to_fit();
  outputOffset_ = 0;
  unsent_.store(0);
  hasOutput_.store(false);
  ioWrites_.store(false);
  return true;
}

void Connection::wakeIoThread() {
  // Adds one to the eventfd's counter, so several wakes before the next read merge into one. A
  // write refused because the counter is full needs no handling: the descriptor is readable
  // already.
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
}

// ---------------------------------------------------------------------------
// Connection: the IO thread

void Connection::run() {
  using SteadyClock = std::chrono::steady_clock;
  MessageDecoder decoder(options_.maximumMessageSize);
  EndReason reason = EndReason::invalidated;
  // Backpressure state: reading stops while the unsent output is over the
  // bound and resumes below half of it; `stuckSince` restarts whenever the
  // peer takes some of it.
  bool readingStopped = false;
  bool deliveryPaused = false;
  SteadyClock::time_point stuckSince;
  std::size_t stuckUnsent = 0;
  for (;;) {
    if (invalidateRequested_.load()) break;
    if (peerStuck_.load()) {
      reason = EndReason::peerNotReading;
      break;
    }
    const std::size_t unsent = unsent_.load();
    if (!readingStopped && unsent > options_.maximumUnsentOutput) {
      readingStopped = true;
      stuckSince = SteadyClock::now();
      stuckUnsent = unsent;
      reportLinkDiagnostic({LinkDiagnostic::Level::debug,
                            "Reading stopped",
                            {{"connection", options_.label}, {"unsent", std::to_string(unsent)}}});
    } else if (readingStopped && unsent <= options_.maximumUnsentOutput / 2) {
      readingStopped = false;
      reportLinkDiagnostic({LinkDiagnostic::Level::debug,
                            "Reading resumed",
                            {{"connection", options_.label}, {"unsent", std::to_string(unsent)}}});
    }
    int timeout = -1;
    if (readingStopped) {
      const auto now = SteadyClock::now();
      if (unsent < stuckUnsent) {
        stuckSince = now;
        stuckUnsent = unsent;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          stuckSince + options_.stuckPeerTimeout - now);
      if (left.count() <= 0) {
        reason = EndReason::peerNotReading;
        break;
      }
      timeout = static_cast<int>(left.count());
    } else if (deliveryPaused) {
      // Messages read before reading stopped go first.
      deliveryPaused = false;
      if (auto ended = deliverBuffered(decoder, deliveryPaused)) {
        reason = *ended;
        break;
      }
      continue;
    }
    pollfd fds[2] = {
        {socket_.get(),
         static_cast<short>((readingStopped ? 0 : POLLIN) | (ioWrites_.load() ? POLLOUT : 0)), 0},
        {wake_.get(), POLLIN, 0},
    };
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fatalError("poll failed: " + SystemError::fromErrno("poll").description());
    }
    if (fds[1].revents != 0) {
      std::uint64_t count;
      [[maybe_unused]] auto drained = ::read(wake_.get(), &count, sizeof count);
      if (invalidateRequested_.load()) break;
    }
    if ((fds[0].revents & POLLOUT) != 0 && !flushHandedOver()) {
      reason = EndReason::peerClosed;
      break;
    }
    if (readingStopped) {
      // Not reading: only a hang-up or an error ends the wait early.
      if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
        reason = EndReason::peerClosed;
        break;
      }
      continue;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      auto ended = readInto(decoder);
      if (!ended) ended = deliverBuffered(decoder, deliveryPaused);
      if (ended) {
        reason = *ended;
        break;
      }
    }
  }
  finish(reason);
}

// Takes at most one chunk per round, so the loop's flags and limits are checked between chunks. An
// empty result means the connection goes on.
std::optional<Connection::EndReason> Connection::readInto(MessageDecoder& decoder) {
  // The decoder lends the space, so the bytes land in place; only the count given to commit
  // becomes part of its input.
  std::uint8_t* buffer = decoder.prepare(kReadChunk);
  const ssize_t n = retryingOnInterrupt([&] { return ::read(socket_.get(), buffer, kReadChunk); });
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    // A reset is just another way for a peer to go away, so it ends the connection without an
    // error record.
    if (errno != ECONNRESET) {
      reportLinkDiagnostic({LinkDiagnostic::Level::error,
                            "Read failed",
                            {{"connection", options_.label},
                             {"error", SystemError::fromErrno("read").description()}}});
    }
    return EndReason::peerClosed;
  }
  if (n == 0) return EndReason::peerClosed;
  decoder.commit(static_cast<std::size_t>(n));
  return std::nullopt;
}

std::optional<Connection::EndReason> Connection::deliverBuffered(MessageDecoder& decoder,
                                                                 bool& paused) {
  std::optional<EndReason> ended;
  ioGathered_ = false;
  {
    GatherScope gathering(this);
    for (;;) {
      if (unsent_.load() > options_.maximumUnsentOutput) {
        paused = true;
        break;
      }
      auto next = decoder.next();
      if (!next) {
        const auto* link = next.error().as<LinkError>();
        const bool tooLarge = link != nullptr && link->linkCode() == LinkError::messageTooLarge;
        recordProtocolError(tooLarge ? "Message too large" : "Invalid message", next.error());
        ended = EndReason::protocolError;
        break;
      }
      if (!next->has_value()) break;
      if (invalidateRequested_.load()) {
        ended = EndReason::invalidated;
        break;
      }
      if ((ended = deliver(std::move(**next)))) break;
      if (ioGathered_ && unsent_.load() >= kGatherLimit && !flushGathered()) {
        ended = EndReason::peerClosed;
        break;
      }
    }
  }
  // One write for the replies of the whole batch. Output that another
  // thread's batch gathers meanwhile is left to that batch (unless a reply
  // of this one went behind it), so it leaves whole, in one write.
  if (ioGathered_ && !flushGathered() && !ended) ended = EndReason::peerClosed;
  return ended;
}

std::optional<Connection::EndReason> Connection::deliver(LinkMessage message) {
  if (message.type == LinkMessage::Type::response) {
    PendingRequest request;
    {
      MutexLock lock(mutex_);
      auto found = pending_.find(message.msgid);
      if (found == pending_.end()) {
        recordProtocolError("Invalid message", LinkError(LinkError::invalidMessage,
                                                         "Response to no request (msgid " +
                                                             std::to_string(message.msgid) + ")"));
        return EndReason::protocolError;
      }
      request = std::move(found->second);
      pending_.erase(found);
    }
    if (!message.error.isNull()) {
      const Error error = LinkError(LinkError::remoteError, describe(message.error));
      if (request.errorHandler && *request.errorHandler) {
        queue_.sync([&] {
          if (!invalidateRequested_.load()) (*request.errorHandler)(error);
        });
      }
      return std::nullopt;
    }
    Value::Array* arguments = message.result.arrayValue();
    if (arguments == nullptr) {
      recordProtocolError("Invalid message",
                          LinkError(LinkError::invalidMessage, "Response result is not an array"),
                          request.method);
      return EndReason::protocolError;
    }
    if (!request.reply) return std::nullopt;
    Result<void> accepted;
    queue_.sync([&] {
      if (invalidateRequested_.load()) return;
      accepted = request.reply(std::move(*arguments));
      if (!accepted && request.errorHandler && *request.errorHandler) {
        (*request.errorHandler)(accepted.error());
      }
    });
    if (!accepted) {
      recordProtocolError("Reply refused", accepted.error(), request.method);
      return EndReason::protocolError;
    }
    return std::nullopt;
  }

  std::shared_ptr<LinkExportedObject> object;
  {
    MutexLock lock(mutex_);
    object = exportedObject_;
  }
  LinkReply reply;
  if (message.type == LinkMessage::Type::request) {
    auto state = std::make_shared<LinkReply::State>();
    state->connection = weak_from_this();
    state->msgid = message.msgid;
    state->method = message.method;
    state->label = options_.label;
    reply = LinkReply(std::move(state));
  }
  if (!object) {
    reportLinkDiagnostic({LinkDiagnostic::Level::warning,
                          "No exported object",
                          {{"connection", options_.label}, {"method", message.method}}});
    return std::nullopt;  // a request's reply goes out of scope: error response
  }
  Result<void> handled;
  queue_.sync([&] {
    if (invalidateRequested_.load()) return;
    handled = object->handleLinkMessage(message.method, std::move(message.params), reply);
  });
  if (!handled) {
    // The refused request gets no response at all: the connection ends.
    if (auto* state = reply.state_.get()) state->sent.store(true);
    recordProtocolError("Message refused", handled.error(), message.method);
    return EndReason::protocolError;
  }
  return std::nullopt;
}

// Only records the problem; the caller ends the connection by returning protocolError.
void Connection::recordProtocolError(std::string_view message, const Error& error,
                                     std::string_view method) {
  LinkDiagnostic record{
      LinkDiagnostic::Level::error, std::string(message), {{"connection", options_.label}}};
  if (!method.empty()) record.metadata.emplace_back("method", std::string(method));
  record.metadata.emplace_back("error", error.description());
  reportLinkDiagnostic(record);
}

void Connection::drainOutputBeforeClose() {
  const auto deadline = std::chrono::steady_clock::now() + kCloseFlushGrace;
  while (hasOutput_.load()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fd{socket_.get(), POLLOUT, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (fd.revents & (POLLERR | POLLHUP)) != 0 || !flushHandedOver()) return;
  }
}

void Connection::finish(EndReason reason) {
  std::unordered_map<std::uint32_t, PendingRequest> pending;
  std::shared_ptr<LinkExportedObject> exported;
  std::function<void()> invalidation;
  std::function<void()> interruption;
  std::function<void()> endObserver;
  {
    MutexLock lock(mutex_);
    if (ended_.exchange(true)) return;
    pending = std::move(pending_);
    pending_.clear();
    exported = std::move(exportedObject_);
    invalidation = std::move(invalidationHandler_);
    interruption = std::move(interruptionHandler_);
    endObserver = std::move(endObserver_);
  }
  if (reason == EndReason::invalidated) drainOutputBeforeClose();
  {
    MutexLock lock(writeMutex_);
    writeClosed_ = true;
    output_ = Data();
    outputOffset_ = 0;
    unsent_.store(0);
    hasOutput_.store(false);
    ioWrites_.store(false);
    ::shutdown(socket_.get(), SHUT_RDWR);
    socket_.reset();
  }
  const bool interrupted =
      role_ == Role::client && reason == EndReason::peerClosed && !invalidateRequested_.load();
  const Error pendingError =
      reason == EndReason::invalidated ? Error(invalidConnection())
      : reason == EndReason::peerNotReading
          ? Error(LinkError(LinkError::peerNotReading, "The peer stopped reading"))
          : Error(LinkError(LinkError::connectionInterrupted, "Connection interrupted"));
  if (reason == EndReason::peerNotReading) {
    reportLinkDiagnostic({LinkDiagnostic::Level::error,
                          "Peer not reading",
                          {{"connection", options_.label},
                           {"unsent", std::to_string(unsent_.load())},
                           {"limit", std::to_string(options_.stuckPeerTimeout.count()) + " ms"}}});
  }
  // Each error handler hears of its dropped requests once, with their count:
  // a peer that left thousands of requests unanswered must not produce
  // thousands of identical reports.
  std::vector<std::pair<std::shared_ptr<const LinkErrorHandler>, std::size_t>> told;
  {
    std::unordered_map<const LinkErrorHandler*, std::size_t> index;
    for (auto& [msgid, request] : pending) {
      if (!request.errorHandler || !*request.errorHandler) continue;
      auto [found, added] = index.try_emplace(request.errorHandler.get(), told.size());
      if (added) {
        told.emplace_back(std::move(request.errorHandler), 1);
      } else {
        ++told[found->second].second;
      }
    }
  }
  if (!pending.empty()) {
    reportLinkDiagnostic({reason == EndReason::invalidated ? LinkDiagnostic::Level::info
                                                           : LinkDiagnostic::Level::warning,
                          "Requests dropped",
                          {{"connection", options_.label},
                           {"count", std::to_string(pending.size())},
                           {"error", pendingError.description()}}});
  }
  queue_.async([pending = std::move(pending), told = std::move(told),
                exported = std::move(exported), invalidation = std::move(invalidation),
                interruption = std::move(interruption), interrupted, pendingError]() mutable {
    for (const auto& [handler, count] : told) {
      if (count == 1) {
        (*handler)(pendingError);
      } else {
        const auto* link = pendingError.as<LinkError>();
        (*handler)(LinkError(link->linkCode(), link->message() + " (" + std::to_string(count) +
                                                   " requests dropped)"));
      }
    }
    told.clear();
    pending.clear();
    if (interrupted && interruption) interruption();
    if (invalidation) invalidation();
    invalidation = nullptr;
    interruption = nullptr;
    exported.reset();
  });
  if (endObserver) endObserver();
}

}  // namespace nimbrel

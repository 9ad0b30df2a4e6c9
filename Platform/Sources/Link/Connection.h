#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Dispatch/DispatchQueue.h"
#include "FileSystem/UniqueFd.h"
#include "Foundation/Mutex.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "Link/LinkExportedObject.h"
#include "Link/LinkMessage.h"
#include "Link/MessageDecoder.h"
#include "Link/RemoteObjectProxy.h"
#include "Link/ServiceActivation.h"

namespace nimbrel {

// One end of a link: a connected Unix-domain stream socket speaking
// MessagePack-RPC (docs/link-protocol.md). Made by `connectToService` on the
// client side and by the `Listener` on the service side; shared (the caller,
// the IO thread and replies hold it).
//
// Life: made suspended. Configure it (exported object, handlers), then
// `resume()` starts its IO thread, which reads and delivers messages until
// the connection ends. Sending works before `resume()` too. A resumed
// connection keeps itself alive until it ends, so a service need not store
// its connections; it ends when
//   - `invalidate()` is called (by either side's code on its own end), or
//   - the peer closes the socket or the socket fails, or
//   - the peer breaks the protocol: bytes that are not MessagePack-RPC, a
//     message over the maximum size, a response to no request, or a message
//     that the exported object refuses. This leaves an error record
//     (LinkDiagnostics) and closes only this connection.
//
// When it ends, in this order on the connection's queue, after every message
// already delivered: the error handler of the requests still waiting for
// their response, once per handler however many requests share it (their
// replies are dropped, never called; one record "Requests dropped" gives
// their count); then the interruption
// handler, only on a client connection whose peer went away without this side
// calling `invalidate()` (the service exited or crashed); then the
// invalidation handler, always, exactly once; then the exported object and
// both handlers are released. A connection never reconnects: after an
// interruption, make a new one.
//
// Delivery: the IO thread reads as much as the socket holds and runs each
// complete message synchronously as a block of the connection's queue (no
// thread switch when the queue is idle), so a block that runs long on that
// queue holds up this connection's reading, and the writing of output that
// the socket did not take at once, until it returns. What those blocks send
// is gathered and written once the messages of that read are delivered (or
// every 64 KB), so pipelined requests are answered with few system calls.
// Sends from other threads go straight to the socket when nothing waits
// before them, or leave together at the end of a `LinkOutputBatch`.
// docs/link-protocol.md section 10 traces a call's threads.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class Role {
    client,    // opened by this process: peer loss is an interruption
    accepted,  // accepted by a listener: peer loss is the normal end
  };

  struct Options {
    std::size_t maximumMessageSize = MessageDecoder::kDefaultMaximumMessageSize;
    // Names the connection in records and its queue ("link.<label>").
    std::string label = "connection";
    // Backpressure: while more than this many bytes wait to be written
    // because the peer does not read, this side stops reading (so the
    // peer's further requests cannot make it produce more) and resumes
    // once half of it has gone out. Sends never block; one that would pass
    // `maximumUnsentOutput * 4` (at least that plus two maximum messages)
    // fails with `peerNotReading` and ends the connection.
    std::size_t maximumUnsentOutput = 4 * 1024 * 1024;
    // A peer that takes no byte for this long while reading is stopped is
    // ended (`peerNotReading`).
    std::chrono::milliseconds stuckPeerTimeout{30'000};
  };

  // Wraps a connected socket (which it owns from now on).
  static std::shared_ptr<Connection> make(UniqueFd socket, Role role, Options options);

  // Connects to service `name` (ServicePaths.h), starting it through socket
  // activation when nobody listens and `launch.executablePath` is set
  // (ServiceActivation.h). Blocks the calling thread for the connect (and
  // the start). Returns a suspended client connection labelled `name`.
  static Result<std::shared_ptr<Connection>> connectToService(
      std::string_view name, const ServiceLaunchOptions& launch = {},
      std::size_t maximumMessageSize = MessageDecoder::kDefaultMaximumMessageSize);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The object that receives the peer's messages; owned by the connection
  // until it ends. Set it before `resume()`: messages that arrive while none
  // is set are dropped with a warning record (requests get an error
  // response).
  void setExportedObject(std::shared_ptr<LinkExportedObject> object);

  // A proxy of the peer's exported object whose failures go to
  // `errorHandler` (may be empty). Any thread, any time.
  RemoteObjectProxy remoteObjectProxy(LinkErrorHandler errorHandler = {});

  // See the class comment for when they run. Set them before `resume()`.
  void setInvalidationHandler(std::function<void()> handler);
  void setInterruptionHandler(std::function<void()> handler);

  // Starts reading and delivering. Later calls, and calls after the
  // connection has ended, do nothing. Any thread.
  void resume();

  // Ends the connection: no message is delivered after this returns (except
  // one being delivered right now), later sends fail, messages already
  // queued for sending are still written (for up to two seconds while the
  // peer does not read), then the socket is closed and the handlers run as
  // described above. Safe from any thread, also from the connection's own
  // queue, and more than once. Returns at once on a resumed connection (its
  // IO thread does the rest); on one never resumed the closing happens on
  // the calling thread.
  void invalidate();

  // The serial queue that delivers this connection's messages, replies and
  // handler calls.
  const DispatchQueue& queue() const { return queue_; }
  Role role() const { return role_; }
  const std::string& label() const { return options_.label; }
  // False once `invalidate()` was called or the connection has ended.
  bool isValid() const { return !ended_.load() && !invalidateRequested_.load(); }

 private:
  friend class LinkReply;
  friend class RemoteObjectProxy;
  friend class Listener;
  friend class LinkOutputBatch;

  enum class EndReason { invalidated, peerClosed, protocolError, peerNotReading };

  struct PendingRequest {
    std::string method;
    LinkReplyHandler reply;
    std::shared_ptr<const LinkErrorHandler> errorHandler;
  };

  Connection(UniqueFd socket, UniqueFd wake, Role role, Options options);

  // Sending (any thread).
  Result<void> sendNotification(std::string method, Value::Array params);
  Result<void> sendRequest(std::string method, Value::Array params, LinkReplyHandler reply,
                           std::shared_ptr<const LinkErrorHandler> errorHandler);
  Result<void> sendResponse(std::uint32_t msgid, Value result, Value error);
  Result<void> write(const LinkMessage& message);
  // Writes what the socket takes of the unsent output; false when the
  // socket failed. `flushOutputLocked` needs `writeMutex_` held.
  // `flushGathered` (IO thread) writes its batch's replies and leaves what
  // the socket does not take to its own polling; `flushHandedOver` writes
  // on once the socket has room.
  bool flushOutputLocked();
  bool flushGathered();
  bool flushHandedOver();
  // A writer leaves the rest of the output to the IO thread; needs
  // `writeMutex_` held.
  void handOverToIoThreadLocked();
  // Called when a `LinkOutputBatch` ends, on its thread: writes the gathered
  // output, leaving what the socket does not take (or a failure) to the IO
  // thread. `writeGatheredLocked` needs `writeMutex_` held.
  void writeGathered();
  void writeGatheredLocked();
  void wakeIoThread();

  // IO thread.
  void run();
  // Reads what the socket holds into `decoder`; nullopt while it stays open.
  std::optional<EndReason> readInto(MessageDecoder& decoder);
  // Delivers the decoder's complete messages until none is left or the
  // unsent output passes the bound (`paused`).
  std::optional<EndReason> deliverBuffered(MessageDecoder& decoder, bool& paused);
  std::size_t hardOutputLimit() const;
  std::optional<EndReason> deliver(LinkMessage message);
  void recordProtocolError(std::string_view message, const Error& error,
                           std::string_view method = {});
  void drainOutputBeforeClose();
  void finish(EndReason reason);

  // Called by the listener: runs (on the IO thread, after the handlers were
  // queued) when the connection has ended.
  void setEndObserver(std::function<void()> observer);

  const Role role_;
  const Options options_;
  const DispatchQueue queue_;
  UniqueFd socket_;
  UniqueFd wake_;

  Mutex writeMutex_;
  Data output_;
  std::size_t outputOffset_ = 0;
  bool writeClosed_ = false;
  std::atomic<bool> hasOutput_{false};
  // The IO thread is to write the unsent output as the socket takes it
  // (a writer left some behind); until then the output belongs to the batch
  // gathering it, and the IO thread does not poll for room. Set under
  // writeMutex_.
  std::atomic<bool> ioWrites_{false};
  // The IO thread's current batch of deliveries queued output; IO thread
  // only.
  bool ioGathered_ = false;
  // Bytes in output_ not yet written; updated under writeMutex_.
  std::atomic<std::size_t> unsent_{0};
  // Set by a send that passed the hard limit; the IO thread ends the link.
  std::atomic<bool> peerStuck_{false};

  Mutex mutex_;
  std::shared_ptr<LinkExportedObject> exportedObject_;
  std::function<void()> invalidationHandler_;
  std::function<void()> interruptionHandler_;
  std::function<void()> endObserver_;
  std::unordered_map<std::uint32_t, PendingRequest> pending_;
  std::uint32_t nextMsgid_ = 1;
  bool resumed_ = false;

  std::atomic<bool> invalidateRequested_{false};
  std::atomic<bool> ended_{false};
};

}  // namespace nimbrel

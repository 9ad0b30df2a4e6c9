#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Dispatch/DispatchQueue.h"
#include "Foundation/Error.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

class Connection;

// Receives the failures of messages sent through one proxy: a send on an
// ended connection (LinkError::connectionInvalid), a value that is not
// transferable, a socket error (SystemError), a request whose connection
// ended before the response came (LinkError::connectionInterrupted or
// connectionInvalid), an error response (LinkError::remoteError). Called on
// the connection's queue.
using LinkErrorHandler = std::function<void(const Error& error)>;

// Receives a response's result: the reply's arguments in order. Called on
// the queue of the connection that sent the request. Returning an error
// (the arguments have the wrong count or kinds) means the peer broke the
// protocol: the error goes to the request's error handler, the connection
// leaves an error record ("Reply refused") and ends.
using LinkReplyHandler = std::function<Result<void>(Value::Array arguments)>;

// Sends requests and notifications to the object exported at the other end.
// A cheap copyable handle that refers to its connection weakly: it does not
// keep the connection alive, and sending after the connection is gone fails
// with LinkError::connectionInvalid. Any thread; messages sent from one
// thread arrive in the order sent. Sending never blocks on the peer: what
// the socket does not take at once is queued and written by the
// connection's IO thread.
class RemoteObjectProxy {
 public:
  // A proxy of no connection: every send fails.
  RemoteObjectProxy() = default;

  // A notification (no response).
  void send(std::string method, Value::Array params) const;
  // A request: `reply` gets the response's result once, unless the request
  // fails (then the error handler is called and `reply` never is).
  void send(std::string method, Value::Array params, LinkReplyHandler reply) const;
  // A request whose failures go to `onFailure` instead of the proxy's error
  // handler, so the caller that waits for this reply hears of them: the
  // send refused (a message over the connection's maximum size fails at
  // once with LinkError::messageTooLarge naming both sizes, and the
  // connection stays usable), an error response, or the connection ending
  // first. Exactly one of `reply` and `onFailure` runs, once, on the
  // connection's queue.
  void send(std::string method, Value::Array params, LinkReplyHandler reply,
            LinkErrorHandler onFailure) const;

 private:
  friend class Connection;
  RemoteObjectProxy(std::weak_ptr<Connection> connection, DispatchQueue queue,
                    std::shared_ptr<const LinkErrorHandler> errorHandler);

  void fail(const Error& error) const;

  std::weak_ptr<Connection> connection_;
  std::optional<DispatchQueue> queue_;
  std::shared_ptr<const LinkErrorHandler> errorHandler_;
};

}  // namespace nimbrel

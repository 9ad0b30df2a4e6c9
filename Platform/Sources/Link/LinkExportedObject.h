#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

class Connection;

// The answer channel of one incoming request. Copyable; copies share one
// answer. An empty `LinkReply` (false) belongs to a notification.
//
// One-reply rule: the first call sends the response; later calls are
// ignored and leave a warning record ("Reply sent twice"). When the last
// copy goes away without a call, a warning record ("Reply never sent") is
// left and the requester is sent an error response, so that its request
// does not wait forever: its proxy's error handler gets
// LinkError::remoteError and its reply function is never called.
// Calling is safe from any thread; after the connection has ended the call
// does nothing.
class LinkReply {
 public:
  LinkReply() = default;

  explicit operator bool() const { return state_ != nullptr; }

  // Sends `arguments` (the reply's arguments, in order) as the response's
  // result. Fails the send (error record, nothing sent) when a value is not
  // transferable.
  void operator()(Value::Array arguments) const;

  struct State;

 private:
  friend class Connection;
  explicit LinkReply(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

// What a connection exports: receives the peer's requests and notifications.
// Called on the connection's serial queue, one message at a time, in the
// order they arrived. The connection owns its exported object until it
// ends; it releases it on that queue after the invalidation handler.
class LinkExportedObject {
 public:
  virtual ~LinkExportedObject() = default;

  // Handles one message. `reply` is set for a request and empty for a
  // notification. Returning an error (an unknown method, wrong parameters)
  // means the peer broke the protocol: the connection leaves an error record
  // and ends, and no reply is sent.
  virtual Result<void> handleLinkMessage(const std::string& method, Value::Array params,
                                         LinkReply reply) = 0;
};

}  // namespace nimbrel

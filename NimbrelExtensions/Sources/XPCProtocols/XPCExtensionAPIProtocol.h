#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Foundation/Value.h"

namespace nimbrel {

// The interface of the extension-host service's exported object: what the
// host app may ask of the service. Implemented by the service's
// `XPCExtensionAPI`, called by the host app through `XPCExtensionAPIProxy`.
//
// Every operation is one message; none blocks for an answer. `ping` carries
// a reply that the receiver calls exactly once; the call travels back and
// runs the sender's reply on the sender's connection queue. On the service
// side the operations run on the connection's serial queue, one at a time,
// in arrival order.
class XPCExtensionAPIProtocol {
 public:
  using PingReply = std::function<void(std::string answer)>;

  virtual ~XPCExtensionAPIProtocol() = default;

  // The UTF-8 JSON of one extension package to run. No answer.
  virtual void loadPackage(Data packageData) = 0;

  // An event or late result for the dispatched message `id`: the success
  // form carries type, data (optional), mode ("once" or "keepAlive") and no
  // error; the failure form carries only the error (the failure text). An
  // absent optional crosses the link as nil, so a present null `data` or
  // `error` arrives as absent. No answer.
  virtual void callback(std::string id, std::optional<std::string> type, std::optional<Value> data,
                        std::optional<std::string> mode, std::optional<Value> error) = 0;

  // The receiver calls `reply` once, with "pong".
  virtual void ping(PingReply reply) = 0;

  // The host app is about to drop the connection. No answer.
  virtual void close() = 0;
};

}  // namespace nimbrel

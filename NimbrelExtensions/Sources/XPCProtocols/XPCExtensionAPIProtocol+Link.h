#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Link/LinkExportedObject.h"
#include "Link/RemoteObjectProxy.h"
#include "XPCProtocols/XPCExtensionAPIProtocol.h"

namespace nimbrel {

// `XPCExtensionAPIProtocol` on the link (docs/link-protocol.md):
//   loadPackage  notification  [packageData: bin]
//   callback     notification  [id: str, type: str|nil, data: any|nil,
//                               mode: str|nil, error: any|nil]
//   ping         request       []  -> result ["pong"]
//   close        notification  []

// The host app's handle on the service's exported object: each operation
// becomes one message through `proxy`. Any thread. Failures go to the
// proxy's error handler; a `ping` reply that is not one string is refused
// (the proxy's error handler gets LinkError::badArguments and the connection
// ends) and `reply` is not called.
class XPCExtensionAPIProxy final : public XPCExtensionAPIProtocol {
 public:
  explicit XPCExtensionAPIProxy(RemoteObjectProxy proxy) : proxy_(std::move(proxy)) {}

  void loadPackage(Data packageData) override;
  void callback(std::string id, std::optional<std::string> type, std::optional<Value> data,
                std::optional<std::string> mode, std::optional<Value> error) override;
  // `reply` runs on the connection's queue.
  void ping(PingReply reply) override;
  void close() override;

 private:
  RemoteObjectProxy proxy_;
};

// The service's exported object on one connection: decodes each incoming
// message, checks its kind (request or notification), arity and parameter
// kinds, and calls `object`. A message that fails a check, or names no
// operation of the protocol, is refused: the link leaves an error record and
// ends that connection. Owns `object` (the connection owns this).
class XPCExtensionAPIExport final : public LinkExportedObject {
 public:
  explicit XPCExtensionAPIExport(std::shared_ptr<XPCExtensionAPIProtocol> object)
      : object_(std::move(object)) {}

  Result<void> handleLinkMessage(const std::string& method, Value::Array params,
                                 LinkReply reply) override;

  const std::shared_ptr<XPCExtensionAPIProtocol>& object() const { return object_; }

 private:
  std::shared_ptr<XPCExtensionAPIProtocol> object_;
};

}  // namespace nimbrel

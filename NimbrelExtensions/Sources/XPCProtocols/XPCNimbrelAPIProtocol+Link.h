#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Link/LinkExportedObject.h"
#include "Link/RemoteObjectProxy.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol.h"

namespace nimbrel {

// `XPCNimbrelAPIProtocol` on the link (docs/link-protocol.md):
//   ping             notification  []
//   dispatchMessage  request       [namespace: str, method: str, arguments: map,
//                                   callbackId: str, callbackInfo: map]
//                    -> result [response: any|nil, error: any|nil]

// The service's handle on the host app's exported object: each operation
// becomes one message through `proxy`. Any thread. Failures of `ping` go to
// the proxy's error handler. A `dispatchMessage` always ends in its
// `completion`: its failures (a message over the link's size limit, an
// error response, the connection ending first) arrive there as (nothing,
// the error's text); a reply that is not two values is refused (the
// connection ends) and `completion` gets LinkError::badArguments' text.
class XPCNimbrelAPIProxy final : public XPCNimbrelAPIProtocol {
 public:
  explicit XPCNimbrelAPIProxy(RemoteObjectProxy proxy) : proxy_(std::move(proxy)) {}

  void ping() override;
  // `completion` runs on the connection's queue.
  void dispatchMessage(std::string namespaceName, std::string method, Dictionary arguments,
                       std::string callbackId, Dictionary callbackInfo,
                       DispatchMessageCompletion completion) override;

 private:
  RemoteObjectProxy proxy_;
};

// The host app's exported object on its connection: decodes, checks and
// calls `object` as `XPCExtensionAPIExport` does for the service.
class XPCNimbrelAPIExport final : public LinkExportedObject {
 public:
  explicit XPCNimbrelAPIExport(std::shared_ptr<XPCNimbrelAPIProtocol> object)
      : object_(std::move(object)) {}

  Result<void> handleLinkMessage(const std::string& method, Value::Array params,
                                 LinkReply reply) override;

  const std::shared_ptr<XPCNimbrelAPIProtocol>& object() const { return object_; }

 private:
  std::shared_ptr<XPCNimbrelAPIProtocol> object_;
};

}  // namespace nimbrel

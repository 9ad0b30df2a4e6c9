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
// These files are the only place where an answer is the wire pair: the
// interfaces carry `Result<Value>`.

// The answer a `dispatchMessage` reply pair stands for: an error present
// gives `ExtensionCallFailure::failure` with the error when it is a string
// (else the empty string), else a present response a success, else
// `ExtensionCallFailure::noAnswer`.
Result<Value> dispatchAnswer(std::optional<Value> response, std::optional<Value> error);

// The service's handle on the host app's exported object: each operation
// becomes one message through `proxy`. Any thread. Failures of `ping` go to
// the proxy's error handler. A `dispatchMessage` always ends in its
// `completion`: its failures (a message over the link's size limit, an
// error response, the connection ending first) arrive there as an
// `ExtensionCallFailure` with the error's text; a reply that is not two values is refused (the
// connection ends) and `completion` gets LinkError::badArguments' text. A reply pair becomes
// the completion's result through `dispatchAnswer`.
class XPCNimbrelAPIProxy final : public XPCNimbrelAPIProtocol {
 public:
  explicit XPCNimbrelAPIProxy(RemoteObjectProxy proxy) : proxy_(std::move(proxy)) {}

  void ping() override;
  // `completion` runs on the connection's queue.
  void dispatchMessage(ExtensionCall call, DispatchMessageCompletion completion) override;

 private:
  RemoteObjectProxy proxy_;
};

// The host app's exported object on its connection: decodes, checks and
// calls `object` as `XPCExtensionAPIExport` does for the service. An answer
// goes back as [response, nil] on success (a null response as nil) and
// [nil, failure text] on failure, the text being the error's localized
// description; it may come later, from any thread.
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

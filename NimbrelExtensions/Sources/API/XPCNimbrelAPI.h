#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "API/NimbrelAPI.h"
#include "Foundation/Value.h"
#include "XPCProtocols/XPCExtensionAPIProtocol.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol.h"

namespace nimbrel {

// The host app's exported object on its link to the extension-host service:
// hands each call of the service to the `NimbrelAPI` dispatcher and turns
// the dispatcher's answers and later events back into link messages.
//
// Owned by the connection that exports it (through `XPCNimbrelAPIExport`);
// shares the dispatcher with the client that made it. Must be held by a
// `shared_ptr`: the event callbacks it hands out hold it weakly, so events
// arriving after it is gone are dropped.
class XPCNimbrelAPI final : public XPCNimbrelAPIProtocol,
                            public std::enable_shared_from_this<XPCNimbrelAPI> {
 public:
  // Logs "Init". `nimbrelAPI` must not be null.
  explicit XPCNimbrelAPI(std::shared_ptr<const NimbrelAPI> nimbrelAPI);
  // Logs "Deinit".
  ~XPCNimbrelAPI() override;
  XPCNimbrelAPI(const XPCNimbrelAPI&) = delete;
  XPCNimbrelAPI& operator=(const XPCNimbrelAPI&) = delete;

  // Where event callbacks go: the service's proxy. Absent until set; events
  // sent while absent are dropped. Any thread.
  void setXPCExtensionAPI(std::shared_ptr<XPCExtensionAPIProtocol> proxy);
  std::shared_ptr<XPCExtensionAPIProtocol> xpcExtensionAPI() const;

  const std::shared_ptr<const NimbrelAPI>& nimbrelAPI() const { return nimbrelAPI_; }

  // The service's hello once per connection: the dispatcher logs "pong".
  void ping() override;

  // Hands `call` to the dispatcher on the calling thread (the connection's
  // queue); the dispatcher answers through `completion`, now or later, from
  // any thread. The dispatcher's later events become `callback` messages
  // carrying the call's callback id.
  void dispatchMessage(ExtensionCall call, DispatchMessageCompletion completion) override;

 private:
  void sendEvent(const std::string& callbackId, Result<CallbackParameters> event) const;

  const std::shared_ptr<const NimbrelAPI> nimbrelAPI_;
  mutable std::mutex mutex_;
  std::shared_ptr<XPCExtensionAPIProtocol> xpcExtensionAPI_;
};

}  // namespace nimbrel

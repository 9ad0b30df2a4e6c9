/*
 * Relays traffic in both directions between the link and the dispatcher. An incoming call goes to
 * the dispatcher with two ways back: the completion carries its one answer, and an event callback
 * leads through `sendEvent` to the service's proxy. That proxy is the only state that changes, so
 * the mutex guards it alone.
 */
#include "API/XPCNimbrelAPI.h"

#include <utility>

#include "Errors/NimbrelError.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "Foundation/Precondition.h"

namespace nimbrel {

namespace {
constinit ExtensionsFileLogger logger;
}  // namespace

XPCNimbrelAPI::XPCNimbrelAPI(std::shared_ptr<const NimbrelAPI> nimbrelAPI)
    : nimbrelAPI_(std::move(nimbrelAPI)) {
  precondition(nimbrelAPI_ != nullptr, "XPCNimbrelAPI needs a dispatcher");
  logger->info("Init");
}

XPCNimbrelAPI::~XPCNimbrelAPI() { logger->info("Deinit"); }

void XPCNimbrelAPI::setXPCExtensionAPI(std::shared_ptr<XPCExtensionAPIProtocol> proxy) {
  std::lock_guard lock(mutex_);
  xpcExtensionAPI_ = std::move(proxy);
}

std::shared_ptr<XPCExtensionAPIProtocol> XPCNimbrelAPI::xpcExtensionAPI() const {
  std::lock_guard lock(mutex_);
  return xpcExtensionAPI_;
}

void XPCNimbrelAPI::ping() { nimbrelAPI_->ping(); }

// The event callback takes its own copy of the callback id, because `call` is moved into the
// dispatcher afterwards.
void XPCNimbrelAPI::dispatchMessage(ExtensionCall call, DispatchMessageCompletion completion) {
  // Events may come long after this call, from any thread; they must not
  // keep the exported object alive past its connection.
  NimbrelAPI::Callback event = [weakSelf = std::weak_ptr<const XPCNimbrelAPI>(weak_from_this()),
                                callbackId = call.callbackId](Result<CallbackParameters> result) {
    if (auto self = weakSelf.lock()) self->sendEvent(callbackId, std::move(result));
  };
  // The completion is handed over: a namespace may answer after this returns.
  nimbrelAPI_->dispatchMessage(std::move(call), std::move(event), std::move(completion));
}

void XPCNimbrelAPI::sendEvent(const std::string& callbackId,
                              Result<CallbackParameters> event) const {
  // Copying the pointer releases the mutex before the message is sent, and keeps this proxy alive
  // if another thread replaces it meanwhile.
  auto proxy = xpcExtensionAPI();
  if (!proxy) return;
  if (event) {
    proxy->callback(callbackId, event->type, event->data, std::string(rawValue(event->mode)),
                    std::nullopt);
  } else {
    // A failed event leaves type, data and mode absent and fills only the error, the reverse of
    // the branch above.
    proxy->callback(callbackId, std::nullopt, std::nullopt, std::nullopt,
                    Value(descriptionWithReasons(event.error())));
  }
}

}  // namespace nimbrel

/*
 * Stands between the connection and the dispatcher: incoming calls are passed on with their
 * results turned into optional values, and later events go back to the extension through the
 * service's proxy. The callback identifier that came with a message is kept in its event callback,
 * so each event finds its way to the right extension callback. The proxy is set after construction
 * and guarded by the mutex, since events may come from other threads.
 */
#include "API/XPCNimbrelAPI.h"

#include <utility>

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

void XPCNimbrelAPI::dispatchMessage(std::string namespaceName, std::string method,
                                    Dictionary arguments, std::string callbackId,
                                    Dictionary callbackInfo, DispatchMessageCompletion completion) {
  // Events may come long after this call, from any thread; they must not
  // keep the exported object alive past its connection.
  std::weak_ptr<const XPCNimbrelAPI> weakSelf = weak_from_this();
  NimbrelAPI::Callback event = [weakSelf, callbackId](Result<CallbackParameters> result) {
    if (auto self = weakSelf.lock()) self->sendEvent(callbackId, std::move(result));
  };
  // `completion` can be captured by reference because the dispatcher answers before it returns.
  // Success fills the first argument and failure the second, as text; the other one stays empty.
  nimbrelAPI_->dispatchMessage(namespaceName, method, arguments, std::move(event), callbackInfo,
                               [&completion](Result<Value> answer) {
                                 if (answer) {
                                   completion(std::move(*answer), std::nullopt);
                                 } else {
                                   completion(std::nullopt,
                                              Value(answer.error().localizedDescription()));
                                 }
                               });
}

void XPCNimbrelAPI::sendEvent(const std::string& callbackId,
                              Result<CallbackParameters> event) const {
  // Takes a copy of the pointer, so the mutex is free during the call. Without a proxy the event
  // is dropped.
  auto proxy = xpcExtensionAPI();
  if (!proxy) return;
  if (event) {
    // Filter text "ab" goes out as type "filter", data "ab", mode "once" and no error; a failure
    // sends only the identifier and the error text.
    proxy->callback(callbackId, event->type, event->data, std::string(rawValue(event->mode)),
                    std::nullopt);
  } else {
    proxy->callback(callbackId, std::nullopt, std::nullopt, std::nullopt,
                    Value(event.error().localizedDescription()));
  }
}

}  // namespace nimbrel

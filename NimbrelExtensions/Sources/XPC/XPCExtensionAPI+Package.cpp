// Package start and the bridge that carries the extension's calls to the
// host app and the host app's answers back.
#include <string>
#include <utility>

#include "Errors/ErrorChainID.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "JavaScript/CallSignature.h"
#include "JavaScript/JavaScriptEnvironment.h"
#include "Packaging/ExtensionPackage.h"
#include "XPC/XPCCallBridge.h"
#include "XPC/XPCExtensionAPI.h"

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;

CallSite labelled(const char* function, std::uint32_t line = __builtin_LINE()) {
  return CallSite{__FILE__, function, line};
}

// Drops `object` on the main queue. A call from JavaScript may hold the last
// reference of its object (the connection released it meanwhile); dropping
// it there would destroy the engine from inside its own JavaScript. A
// main-queue block never runs inside JavaScript.
void releaseOutsideJavaScript(std::shared_ptr<XPCExtensionAPI> object) {
  DispatchQueue::main().async([object = std::move(object)]() mutable { object.reset(); });
}

}  // namespace

void XPCExtensionAPI::loadPackage(Data packageData) {
  auto package = logger->measure(
      "Decode package", 0, [&] { return ExtensionPackage::fromJSON(packageData); },
      labelled("loadPackage(packageData:)"));
  if (!package) {
    logger->error("Could not decode package data", package.error(),
                  labelled("loadPackage(packageData:)"));
    return;
  }
  loader_.loadJavaScriptAPI([weak = weak_from_this(), entryPoint = std::move(package->entryPoint)](
                                Result<JavaScriptAPIFile> api) {
    const auto self = weak.lock();
    if (!self) return;
    if (!api) {
      logger->error("Could not load JS API", api.error(), labelled("loadPackage(packageData:)"));
      return;
    }
    self->initJavaScriptEnvironment(*api, entryPoint);
  });
}

void XPCExtensionAPI::initJavaScriptEnvironment(const JavaScriptAPIFile& api,
                                                const std::string& entryPoint) {
  std::string source;
  source.reserve(api.content.size() + 1 + entryPoint.size());
  source.append(api.content).append("\n").append(entryPoint);
  logger->info("Initializing JS environment:\n" + source, std::nullopt,
               labelled("initJavaScriptEnvironment(api:entryPoint:)"));

  jsEngine_.setAPIHandler([weak = weak_from_this()](std::string nameSpace, std::string method,
                                                    Dictionary arguments, JSCallback callback,
                                                    Dictionary callbackInfo,
                                                    JSCompletion completion) {
    auto self = weak.lock();
    if (!self) return;
    self->handleAPICall(std::move(nameSpace), std::move(method), std::move(arguments),
                        std::move(callback), std::move(callbackInfo), std::move(completion));
    releaseOutsideJavaScript(std::move(self));
  });
  jsEngine_.setSource(source, api.url.absoluteString());
  jsEngine_.initializeEnvironment(JavaScriptEnvironment{kNimbrelVersion}, [](Result<void> result) {
    if (result) {
      logger->info("JS environment initialized", std::nullopt,
                   labelled("initJavaScriptEnvironment(api:entryPoint:)"));
    } else {
      logger->error("Failed initializing JS environment", result.error(),
                    labelled("initJavaScriptEnvironment(api:entryPoint:)"));
    }
  });
}

void XPCExtensionAPI::handleAPICall(std::string nameSpace, std::string method, Dictionary arguments,
                                    JSCallback callback, Dictionary callbackInfo,
                                    JSCompletion completion) {
  std::string signature = callSignature(nameSpace, method, arguments);
  std::string callbackId = ErrorChainID::random().uuidString();
  registerCallback(makeCallbackEntry(std::move(callback), signature), callbackId);
  // Present from connection acceptance on; absent only for an object that no
  // connection accepted, which has nobody to send to.
  if (!xpcNimbrelAPI_) return;
  xpcNimbrelAPI_->dispatchMessage(std::move(nameSpace), std::move(method), std::move(arguments),
                                  std::move(callbackId), std::move(callbackInfo),
                                  makeDispatchReply(std::move(completion), std::move(signature)));
}

}  // namespace nimbrel

// Package start and the bridge that carries the extension's calls to the
// host app and the host app's answers back.
#include <string>
#include <utility>

#include "Digest/SHA256.h"
#include "Errors/NimbrelError.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "Packaging/ExtensionPackage.h"
#include "XPC/ExtensionEnvironment.h"
#include "XPC/XPCCallBridge.h"
#include "XPC/XPCExtensionAPI.h"

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;

}  // namespace

void XPCExtensionAPI::loadPackage(Data packageData) {
  auto package = logger->measure(
      "Decode package", 0, [&] { return ExtensionPackage::fromJSON(packageData); },
      labelled("loadPackage(packageData:)"));
  if (!package) {
    logger->error("Could not decode package data", package.error(),
                  labelled("loadPackage(packageData:)"));
    tellHostFailure("Could not decode package data: " + package.error().localizedDescription());
    return;
  }
  // One extension per connection: a second one would run in the first one's
  // context, over its globals.
  if (packageLoaded_.exchange(true)) {
    const std::string message = "Refused a second package (" + package->manifest.name +
                                "): this connection already runs one";
    logger->error(message, std::nullopt, labelled("loadPackage(packageData:)"));
    tellHostFailure(message);
    return;
  }
  // An engine that evaluated the API file ahead starts the extension at
  // once, from here.
  if (evaluatedAPI_) {
    runtime_->run([weak = weak_from_this(), api = *std::exchange(evaluatedAPI_, std::nullopt),
                   name = std::move(package->manifest.name),
                   entryPoint = std::move(package->entryPoint)] {
      if (const auto self = weak.lock())
        self->initJavaScriptEnvironment(api, true, name, entryPoint);
    });
    return;
  }
  loader_.loadJavaScriptAPI([weak = weak_from_this(), name = std::move(package->manifest.name),
                             entryPoint = std::move(package->entryPoint)](
                                Result<JavaScriptAPIFile> api) mutable {
    const auto self = weak.lock();
    if (!self) return;
    if (!api) {
      logger->error("Could not load JS API", api.error(), labelled("loadPackage(packageData:)"));
      self->tellHostFailure("Could not load JS API: " + api.error().localizedDescription());
      return;
    }
    self->runtime_->run(
        [weak, api = std::move(*api), name = std::move(name), entryPoint = std::move(entryPoint)] {
          if (const auto object = weak.lock()) {
            object->initJavaScriptEnvironment(api, false, name, entryPoint);
          }
        });
  });
}

void XPCExtensionAPI::initJavaScriptEnvironment(const JavaScriptAPIFile& api, bool apiEvaluated,
                                                const std::string& name,
                                                const std::string& entryPoint) {
  // Names, sizes and digests tell which files ran; their text would fill
  // the log with the same bytes at every start.
  // The API file's digest comes from its reader, made off this queue.
  const auto describe = [](const std::string& file, const std::string& content,
                           const std::string& digest) {
    return file + " (" + std::to_string(content.size()) + " bytes, sha256 " +
           (digest.empty() ? sha256Hex(content.data(), content.size()) : digest) + ")";
  };
  logger->info("Initializing JS environment: " +
                   describe("api/" + api.url.lastPathComponent(), api.content, api.sha256) + ", " +
                   describe(name + "/index.js", entryPoint, {}),
               std::nullopt, labelled("initJavaScriptEnvironment(api:entryPoint:)"));

  JSEngine& engine = runtime_->engine();
  engine.setAPIHandler(
      [weak = weak_from_this()](ExtensionCall call, JSCallback callback, JSCompletion completion) {
        auto self = weak.lock();
        if (!self) return;
        self->handleAPICall(std::move(call), std::move(callback), std::move(completion));
        releaseOutsideJavaScript(std::move(self));
      });
  // Every uncaught error the engine reports (one record each) reaches the
  // host app too.
  engine.setErrorHandler([weak = weak_from_this()](const JSErrorReport& report) {
    if (const auto self = weak.lock()) self->tellHostFailure(report.description());
  });
  // Two scripts of one context, each under its own source URL, so errors
  // point into the file their author wrote.
  if (!apiEvaluated && !engine.evaluateAPIFile(api.content, api.url.absoluteString())) return;
  if (!engine.setSource(entryPoint, name + "/index.js")) return;
  engine.initializeEnvironment(
      extensionEnvironment(kNimbrelVersion, name), [weak = weak_from_this()](Result<void> result) {
        // Runs on the runtime's queue, inside JavaScript.
        auto self = weak.lock();
        if (self) self->runtime_->mainFinished();
        if (result) {
          logger->info("JS environment initialized", std::nullopt,
                       labelled("initJavaScriptEnvironment(api:entryPoint:)"));
        } else {
          logger->error("Failed initializing JS environment", result.error(),
                        labelled("initJavaScriptEnvironment(api:entryPoint:)"));
          if (self) self->tellHostFailure(result.error().localizedDescription());
        }
        if (!self) return;
        if (auto finished = std::exchange(self->startFinished_, {})) finished();
        releaseOutsideJavaScript(std::move(self));
      });
}

void XPCExtensionAPI::handleAPICall(ExtensionCall call, JSCallback callback,
                                    JSCompletion completion) {
  // What the service tells the host app about the extension travels as
  // "extension" calls: one made by the extension itself would be believed.
  if (call.nameSpace == ExtensionEvent::kNamespace) {
    const std::string message = "Refused \"" + call.nameSpace + "." + call.method +
                                "\": the \"extension\" namespace is the extension host's own";
    logger->warning("Call from JS refused: " + message, std::nullopt,
                    labelled("handleAPICall(_:_:_:)"));
    if (completion) completion(NimbrelError(message, labelled("handleAPICall(_:_:_:)")));
    return;
  }
  // Kept for the failure texts that name the call; cut, so an entry holds
  // little whatever was sent.
  std::string signature = call.signature(kKeptSignatureLimit);
  // A call without a callback function has no events to receive: nothing is
  // kept for it once it is answered.
  if (callback)
    registerCallback(makeCallbackEntry(std::move(callback), signature), call.callbackId);
  // Present from connection acceptance on; absent only for an object that no
  // connection accepted, which has nobody to send to.
  if (!xpcNimbrelAPI_) return;
  runtime_->callStarted();
  xpcNimbrelAPI_->dispatchMessage(
      std::move(call),
      [runtime = std::weak_ptr<ExtensionRuntime>(runtime_), completion = std::move(completion),
       signature = std::move(signature)](Result<Value> answer) {
        const auto self = runtime.lock();
        if (!self) return;
        self->answerArrived(
            [completion, result = extensionAnswer(std::move(answer), signature)]() mutable {
              completion(std::move(result));
            });
      });
}
}  // namespace nimbrel

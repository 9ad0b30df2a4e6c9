// Package start and the bridge that carries the extension's calls to the
// host app and the host app's answers back.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "Digest/SHA256.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "Foundation/UUID.h"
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

// Drops a reference taken inside JavaScript. The block that runs the
// JavaScript holds the object too, so this is not the last reference and is
// dropped in place: a hand-off per call would wake another thread per call.
// Should it be the last one after all, it goes to the main queue, which never
// runs inside JavaScript, so the engine is not destroyed from inside itself.
void releaseOutsideJavaScript(std::shared_ptr<XPCExtensionAPI> object) {
  if (object.use_count() > 1) return;
  DispatchQueue::main().async([object = std::move(object)]() mutable { object.reset(); });
}

// The call signature kept by a callback entry, for its one failure text:
// long arguments are cut, so an entry holds little whatever was sent.
std::string keptSignature(std::string signature) {
  constexpr std::size_t kLimit = 200;
  if (signature.size() <= kLimit) return signature;
  std::size_t end = kLimit;
  // Never in the middle of a character.
  while (end > 0 && (static_cast<unsigned char>(signature[end]) & 0xC0) == 0x80) --end;
  signature.resize(end);
  signature.append("…");
  return signature;
}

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
    runJavaScript([weak = weak_from_this(), api = *std::exchange(evaluatedAPI_, std::nullopt),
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
    self->runJavaScript(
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
  std::string source;
  source.reserve(api.content.size() + 1 + entryPoint.size());
  source.append(api.content).append("\n").append(entryPoint);
  // The whole text only at debug level: it is the same for every load.
  logger->info("Initializing JS environment: " + name + ", " + std::to_string(source.size()) +
                   " bytes, sha256 " + sha256Hex(source.data(), source.size()),
               std::nullopt, labelled("initJavaScriptEnvironment(api:entryPoint:)"));
  logger->debug("JS environment source:\n" + source, std::nullopt,
                labelled("initJavaScriptEnvironment(api:entryPoint:)"));

  jsEngine_->setAPIHandler([weak = weak_from_this()](std::string nameSpace, std::string method,
                                                     Dictionary arguments, JSCallback callback,
                                                     Dictionary callbackInfo,
                                                     JSCompletion completion) {
    auto self = weak.lock();
    if (!self) return;
    self->handleAPICall(std::move(nameSpace), std::move(method), std::move(arguments),
                        std::move(callback), std::move(callbackInfo), std::move(completion));
    releaseOutsideJavaScript(std::move(self));
  });
  // Every uncaught error the engine reports (one record each) reaches the
  // host app too.
  jsEngine_->setErrorHandler([weak = weak_from_this()](const JSErrorReport& report) {
    if (const auto self = weak.lock()) self->tellHostFailure(report.description());
  });
  // Two scripts of one context, each under its own source URL, so errors
  // point into the file their author wrote.
  if (!apiEvaluated && !jsEngine_->setSource(api.content, api.url.absoluteString())) return;
  if (!jsEngine_->setSource(entryPoint, name + "/index.js")) return;
  jsEngine_->initializeEnvironment(
      JavaScriptEnvironment{kNimbrelVersion}, [weak = weak_from_this()](Result<void> result) {
        // Runs on the object's queue, inside JavaScript.
        auto self = weak.lock();
        if (self) self->mainFinished_ = true;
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

void XPCExtensionAPI::handleAPICall(std::string nameSpace, std::string method, Dictionary arguments,
                                    JSCallback callback, Dictionary callbackInfo,
                                    JSCompletion completion) {
  // The API file's own channel to the service: console output and errors
  // no caller can see. Handled here, never sent as they are.
  if (nameSpace == "service") {
    handleServiceCall(method, arguments, std::move(callback));
    if (completion) completion(Value(true));
    return;
  }
  std::string signature = keptSignature(callSignature(nameSpace, method, arguments));
  std::string callbackId = UUID::random().uuidString();
  // A call without a callback function has no events to receive: nothing is
  // kept for it once it is answered.
  if (callback) registerCallback(makeCallbackEntry(std::move(callback), signature), callbackId);
  // Present from connection acceptance on; absent only for an object that no
  // connection accepted, which has nobody to send to.
  if (!xpcNimbrelAPI_) return;
  ++outstandingCalls_;  // on the object's queue, like its decrement
  xpcNimbrelAPI_->dispatchMessage(
      std::move(nameSpace), std::move(method), std::move(arguments), std::move(callbackId),
      std::move(callbackInfo),
      makeDispatchReply(
          [weak = weak_from_this(), completion = std::move(completion)](Result<Value> result) {
            const auto self = weak.lock();
            if (!self) return;
            self->runJavaScript([weak, completion, result = std::move(result)]() mutable {
              if (const auto object = weak.lock()) --object->outstandingCalls_;
              completion(std::move(result));
            });
          },
          std::move(signature)));
}

void XPCExtensionAPI::handleServiceCall(const std::string& method, const Dictionary& arguments,
                                        JSCallback callback) {
  const auto number = [&](const char* key) {
    const Value* value = arguments.find(key);
    return value != nullptr ? value->numberValue().value_or(0) : 0.0;
  };
  if (method == "setTimer" || method == "clearTimer") {
    const auto id = static_cast<std::int64_t>(number("id"));
    if (method == "clearTimer") {
      cancelTimer(id);
    } else if (callback) {
      const double delay = std::clamp(number("delay"), 0.0, 24.0 * 3600.0 * 1000.0);
      const Value* repeat = arguments.find("repeat");
      const bool repeats = repeat != nullptr && repeat->boolValue().value_or(false);
      // A repeating timer of no delay would never let anything else run.
      const auto milliseconds = std::chrono::milliseconds(
          static_cast<std::int64_t>(repeats ? std::max(delay, 1.0) : delay));
      scheduleTimer(id, milliseconds, repeats, std::move(callback));
    }
    return;
  }
  const Value* messageValue = arguments.find("message");
  const std::string message = messageValue != nullptr && messageValue->stringValue() != nullptr
                                  ? *messageValue->stringValue()
                                  : std::string();
  if (method == "error") {
    logger->error("Extension error: " + message, std::nullopt, labelled("handleServiceCall"));
    tellHostFailure(message);
  } else if (method == "console") {
    const Value* levelValue = arguments.find("level");
    const std::string level = levelValue != nullptr && levelValue->stringValue() != nullptr
                                  ? *levelValue->stringValue()
                                  : "log";
    const std::string text = "console." + level + ": " + message;
    if (level == "error") {
      logger->error(text, std::nullopt, labelled("handleServiceCall"));
    } else if (level == "warn") {
      logger->warning(text, std::nullopt, labelled("handleServiceCall"));
    } else if (level == "debug") {
      logger->debug(text, std::nullopt, labelled("handleServiceCall"));
    } else {
      logger->info(text, std::nullopt, labelled("handleServiceCall"));
    }
    tellHost("console", Dictionary{{"level", level}, {"message", message}});
  } else {
    logger->warning("Unknown service call: " + method, std::nullopt, labelled("handleServiceCall"));
  }
}

}  // namespace nimbrel

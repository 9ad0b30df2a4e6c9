#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "Calls/ExtensionCall.h"
#include "Calls/ExtensionEvent.h"
#include "Calls/ServiceGreeting.h"
#include "Dispatch/DispatchQueue.h"
#include "Foundation/Value.h"
#include "JavaScript/JSAPIHandler.h"
#include "JavaScript/JSEngine.h"
#include "Link/ProcessActivity.h"
#include "Packaging/PackageLoader.h"
#include "XPC/ExtensionRuntime.h"
#include "XPC/XPCCallback.h"
#include "XPCProtocols/XPCExtensionAPIProtocol.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol.h"

namespace nimbrel {

// The service's exported object on one accepted connection: the endpoint of
// the contract (XPCExtensionAPIProtocol) and the bridge between the host app
// and the one extension running on that connection. It starts the package,
// keeps the table of the extension's callbacks, a process activity that
// keeps the service from exiting for idleness, and the host app's proxy.
// Where the extension's JavaScript runs (its queue, timers, limits,
// idleness) is its `ExtensionRuntime`.
//
// Shared ownership: the connection owns it (through its exported object);
// the JavaScript API function and the package loader's completion refer to
// it weakly and do nothing once it is gone. Its last reference is never
// dropped inside the engine's JavaScript: a call from JavaScript that holds
// it hands its reference to the main queue to drop.
//
// Threads: the protocol operations arrive on the connection's serial queue.
// All of the extension's JavaScript (package start, callback entries,
// replies of dispatched messages) runs on the runtime's serial queue
// "extension.js", so one extension never waits for another and a
// connection always reads on. The callback table is only touched on the
// concurrent queue "xpcextensionapi.queue": reads as plain sync blocks,
// insertions and removals as sync barrier blocks. Only a call made with a
// callback function gets an entry: a call without one has no events to
// receive, so nothing is kept for it.
class XPCExtensionAPI final : public XPCExtensionAPIProtocol,
                              public std::enable_shared_from_this<XPCExtensionAPI> {
 public:
  // The version of the native extension API handed to every extension.
  static constexpr const char* kNimbrelVersion = "2.0.0";
  // The longest call signature a callback entry keeps for its failure text.
  static constexpr std::size_t kKeptSignatureLimit = 200;

  // Begins the process activity ("Extension started"), makes the engine
  // (unless `engine`, made with the same `limits`, is given) and its
  // runtime, and logs "Init". `loader` reads the JavaScript API file for
  // package start (the process's resource bundle by default), unless
  // `engine` has evaluated it already (`evaluatedAPI`, the file it
  // evaluated).
  static std::shared_ptr<XPCExtensionAPI> make(
      PackageLoader loader = PackageLoader(), JSLimits limits = {},
      std::unique_ptr<JSEngine> engine = nullptr,
      std::optional<JavaScriptAPIFile> evaluatedAPI = std::nullopt);

  // The limits of the settings store: "ExtensionExecutionTimeLimit"
  // (seconds, default 10) and "ExtensionHeapLimit" (megabytes, default
  // 1024); values that are not positive keep the default.
  static JSLimits limitsFromDefaults();

  // Logs "Deinit", then lets go of the runtime (whose engine goes on its
  // queue, after any JavaScript still running there, without blocking the
  // calling thread) and the callback table, and with them the extension's
  // JavaScript functions; the process activity, if `close()` did not end
  // it, ends here too, so a host app that vanished without `close` does not
  // keep the service alive forever.
  ~XPCExtensionAPI() override;
  XPCExtensionAPI(const XPCExtensionAPI&) = delete;
  XPCExtensionAPI& operator=(const XPCExtensionAPI&) = delete;

  // Stores the host app's proxy and, when one is stored, sends it `ping`.
  // Called once, while the connection is being accepted and before it is
  // resumed; not safe against concurrent extension calls.
  void setXPCNimbrelAPI(std::shared_ptr<XPCNimbrelAPIProtocol> api);
  const std::shared_ptr<XPCNimbrelAPIProtocol>& xpcNimbrelAPI() const { return xpcNimbrelAPI_; }

  // Sends the host app `greeting` (the call "extension"/"hello") and logs
  // the version it answers with: at info level "Host app version " plus it,
  // at warning level "Host app version differs" (metadata "host" and
  // "service") when it is not the greeting's, and nothing for a host app
  // that answers without one. After `setXPCNimbrelAPI`, on the accepting
  // queue, so it goes out before anything the extension sends.
  void greetHost(const ServiceGreeting& greeting) const;

  // Decodes the package and starts it: the API file is read by the loader,
  // then on the runtime's queue the API file and the entry point are
  // evaluated with `__NimbrelAPI__` installed, and `NimbrelExtension.init`
  // is called. Failures are only logged ("Could not decode package data",
  // "Could not load JS API", "Failed initializing JS environment") and told
  // to the host app. A second package is refused ("Refused a second
  // package"), leaving the running extension as it is.
  void loadPackage(Data packageData) override;

  // Hands (type, data, error) to the entry registered under `id`, on the
  // runtime's queue, in arrival order. Mode absent or exactly "once" takes
  // the entry out of the table first; any other mode keeps it. An unknown
  // id does nothing.
  void callback(std::string id, std::optional<std::string> type, std::optional<Value> data,
                std::optional<std::string> mode, std::optional<Value> error) override;

  // Answers "pong" at once, on the calling thread.
  void ping(PingReply reply) override;

  // Ends the process activity and logs "Close". The engine, the table and
  // the proxy stay; later callbacks are still delivered.
  void close() override;

  // The connection has ended: the extension's JavaScript stops at once,
  // mid-loop too ("stopped: its connection closed"), and nothing of it runs
  // again. Any thread.
  void connectionEnded();

  // Stores `entry` under `id` (a sync barrier block on the callback queue),
  // replacing an entry already there. Any thread except the callback queue.
  void registerCallback(XPCCallback entry, std::string id);

  // How the object ends its connection when its runtime stops the
  // extension; set once while the connection is accepted.
  void setConnectionEnder(std::function<void()> endConnection) {
    runtime_->setConnectionEnder(std::move(endConnection));
  }

  // Runs once, on the runtime's queue, when the extension's start has run
  // its main function to the end or to a failure (where "JS environment
  // initialized" or its failure is logged); set once while the connection
  // is accepted. The service makes ready for the next start then, not
  // beside this one.
  void setStartFinishedHandler(std::function<void()> startFinished) {
    startFinished_ = std::move(startFinished);
  }

  // Waits until every block submitted to the runtime's queue so far has run
  // (tests, orderly shutdown). Never from that queue.
  void waitForJavaScript() const { runtime_->waitForJavaScript(); }

  // The number of registered entries (a sync block on the callback queue).
  std::size_t callbackCount() const;
  // Whether the process activity begun at construction is still held.
  bool holdsActivity() const { return activity_.active(); }
  // Where the extension's JavaScript runs.
  ExtensionRuntime& runtime() const { return *runtime_; }
  // The same, for watchers that hold it weakly.
  std::weak_ptr<ExtensionRuntime> runtimeHandle() const { return runtime_; }

 private:
  struct Passkey {};

 public:
  XPCExtensionAPI(Passkey, PackageLoader loader, std::optional<JavaScriptAPIFile> evaluatedAPI);

 private:
  // Sets the engine up and starts the extension, on the runtime's queue;
  // `api` is evaluated unless the engine has evaluated it already.
  void initJavaScriptEnvironment(const JavaScriptAPIFile& api, bool apiEvaluated,
                                 const std::string& name, const std::string& entryPoint);
  // One call from the extension's JavaScript, on the runtime's queue:
  // registers its callback entry (when it has a callback), sends it to the
  // host app and hands the answer back to the runtime's queue.
  void handleAPICall(ExtensionCall call, JSCallback callback, JSCompletion completion);
  // Sends the host app `event` as its "extension" call; the answer is
  // dropped. Any thread.
  void tellHost(const ExtensionEvent& event) const;
  void tellHostFailure(const std::string& message) const {
    tellHost(ExtensionEvent::failure(message));
  }

  // Fields in the order the object is built.
  std::shared_ptr<XPCNimbrelAPIProtocol> xpcNimbrelAPI_;
  ProcessActivity activity_;
  // Set by `make`, right after construction.
  std::shared_ptr<ExtensionRuntime> runtime_;
  std::function<void()> startFinished_;
  std::atomic<bool> packageLoaded_{false};
  std::unordered_map<std::string, XPCCallback> xpcCallbacks_;
  DispatchQueue xpcCallbackQueue_;
  PackageLoader loader_;
  // The API file the engine evaluated before it was handed over, if it did;
  // taken by the package start.
  std::optional<JavaScriptAPIFile> evaluatedAPI_;
};

}  // namespace nimbrel

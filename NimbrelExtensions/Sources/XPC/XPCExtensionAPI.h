#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/DispatchWorkItem.h"
#include "Foundation/Value.h"
#include "JavaScript/JSAPIHandler.h"
#include "JavaScript/JSEngine.h"
#include "Link/ProcessActivity.h"
#include "Packaging/PackageLoader.h"
#include "XPC/XPCCallback.h"
#include "XPCProtocols/XPCExtensionAPIProtocol.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol.h"

namespace nimbrel {

// The service's exported object on one accepted connection, and the bridge
// between the host app and the one extension running on that connection. It
// owns the extension's JavaScript engine, the table of the extension's
// callbacks, a process activity that keeps the service from exiting for
// idleness, and the host app's proxy.
//
// Shared ownership: the connection owns it (through its exported object);
// the JavaScript API function and the package loader's completion refer to
// it weakly and do nothing once it is gone. Its last reference is never
// dropped inside the engine's JavaScript: a call from JavaScript that holds
// it hands its reference to the main queue to drop.
//
// Threads: the protocol operations arrive on the connection's serial queue.
// All of the extension's JavaScript (package start, callback entries,
// replies of dispatched messages) runs on the object's own serial queue, so
// one extension never waits for another and a connection always reads on.
// After each block there the heap is checked; an engine that stopped (time
// or heap limit) stops the extension: one error record, the host app is
// sent "extension"/"failed" with the reason, and the connection is ended.
// The callback table is only touched on the concurrent queue
// "xpcextensionapi.queue": reads as plain sync blocks, insertions and
// removals as sync barrier blocks.
class XPCExtensionAPI final : public XPCExtensionAPIProtocol,
                              public std::enable_shared_from_this<XPCExtensionAPI> {
 public:
  // The version of the native extension API handed to every extension.
  static constexpr const char* kNimbrelVersion = "2.0.0";

  // Begins the process activity ("Extension started"), makes the engine
  // (unless `engine`, made with the same `limits`, is given) and logs
  // "Init". `loader` reads the JavaScript API file for package start (the
  // process's resource bundle by default), unless `engine` has evaluated
  // it already (`evaluatedAPI`, the file it evaluated).
  static std::shared_ptr<XPCExtensionAPI> make(
      PackageLoader loader = PackageLoader(), JSLimits limits = {},
      std::unique_ptr<JSEngine> engine = nullptr,
      std::optional<JavaScriptAPIFile> evaluatedAPI = std::nullopt);

  // The limits of the settings store: "ExtensionExecutionTimeLimit"
  // (seconds, default 10) and "ExtensionHeapLimit" (megabytes, default
  // 1024); values that are not positive keep the default.
  static JSLimits limitsFromDefaults();

  // Logs "Deinit". Hands the engine to the object's queue, where it is
  // released once any JavaScript still running there has returned (or been
  // stopped), without blocking the calling thread. Releases the engine and the callback table, and
  // with them the extension's JavaScript functions; the process activity, if `close()` did not end
  // it, ends here too, so a host app that vanished without `close` does not keep the service alive
  // forever.
  ~XPCExtensionAPI() override;
  XPCExtensionAPI(const XPCExtensionAPI&) = delete;
  XPCExtensionAPI& operator=(const XPCExtensionAPI&) = delete;

  // Stores the host app's proxy and, when one is stored, sends it `ping`.
  // Called once, while the connection is being accepted and before it is
  // resumed; not safe against concurrent extension calls.
  void setXPCNimbrelAPI(std::shared_ptr<XPCNimbrelAPIProtocol> api);
  const std::shared_ptr<XPCNimbrelAPIProtocol>& xpcNimbrelAPI() const { return xpcNimbrelAPI_; }

  // Decodes the package and starts it: the API file is read by the loader,
  // then on the object's queue the API file and the entry point are
  // evaluated as one script with `__NimbrelAPI__` installed, and
  // `NimbrelExtension.init` is called. Failures are only logged ("Could not
  // decode package data", "Could not load JS API", "Failed initializing JS
  // environment"). A second package is refused ("Refused a second package"),
  // leaving the running extension as it is.
  void loadPackage(Data packageData) override;

  // Hands (type, data, error) to the entry registered under `id`, on the
  // object's queue, in arrival order. Mode absent or exactly "once" takes the
  // entry out of the table first; any other mode keeps it. An unknown id
  // does nothing.
  void callback(std::string id, std::optional<std::string> type, std::optional<Value> data,
                std::optional<std::string> mode, std::optional<Value> error) override;

  // Answers "pong" at once, on the calling thread.
  void ping(PingReply reply) override;

  // Ends the process activity and logs "Close". The engine, the table and
  // the proxy stay; later callbacks are still delivered.
  void close() override;

  // Stores `entry` under `id` (a sync barrier block on the callback queue),
  // replacing an entry already there. Any thread except the callback queue.
  void registerCallback(XPCCallback entry, std::string id);

  // How the object ends its connection when it stops the extension; set
  // once while the connection is accepted.
  void setConnectionEnder(std::function<void()> endConnection) {
    endConnection_ = std::move(endConnection);
  }

  // Runs once, on the object's queue, when the extension's start has run
  // its main function to the end or to a failure (where "JS environment
  // initialized" or its failure is logged); set once while the connection
  // is accepted. The service makes ready for the next start then, not
  // beside this one.
  void setStartFinishedHandler(std::function<void()> startFinished) {
    startFinished_ = std::move(startFinished);
  }

  // Waits until every block submitted to the object's queue so far has run
  // (tests, orderly shutdown). Never from the object's own queue.
  void waitForJavaScript() const;

  // The number of registered entries (a sync block on the callback queue).
  std::size_t callbackCount() const;
  // Whether the process activity begun at construction is still held.
  bool holdsActivity() const { return activity_.active(); }

 private:
  struct Passkey {};

 public:
  XPCExtensionAPI(Passkey, PackageLoader loader, std::unique_ptr<JSEngine> engine,
                  std::optional<JavaScriptAPIFile> evaluatedAPI);

 private:
  // Sets the engine up and starts the extension; `api` is evaluated unless
  // the engine has evaluated it already.
  void initJavaScriptEnvironment(const JavaScriptAPIFile& api, bool apiEvaluated,
                                 const std::string& name, const std::string& entryPoint);
  // Runs `block` on the object's queue while the object lives, then checks
  // the engine (heap, stop). Blocks run in the order given; those that
  // arrive while others wait run in one go, and what they send leaves
  // together (a `LinkOutputBatch`), so a peer answering many calls at once
  // is sent the next ones at once too. A lone block's sends leave at once.
  void runJavaScript(std::function<void()> block);
  // Queues a block that runs the waiting blocks (`waitingScheduled_` set).
  void scheduleWaitingJavaScript();
  void runWaitingJavaScript();
  // Whether blocks given to `runJavaScript` wait to run (the one running
  // is not waiting); any thread.
  bool hasWaitingJavaScript() const;
  void afterJavaScript();
  // Tells the host app that the extension failed (`message`) without
  // logging it.
  void tellHostFailure(const std::string& message);
  // Sends the host app "extension"/`method` (the extension's life: "failed",
  // "console"); its answer is dropped.
  void tellHost(const std::string& method, Dictionary arguments);
  // "service"/`method` from the API file: "console" {level, message} is
  // logged at the matching level and sent on; "error" {message} is logged
  // once and reported as a failure.
  // "setTimer" {id, delay (ms), repeat} arms a timer on the object's queue,
  // on the dispatch clock, that calls `callback` with the event "fire";
  // "clearTimer" {id} disarms it.
  void handleServiceCall(const std::string& method, const Dictionary& arguments,
                         JSCallback callback);
  void scheduleTimer(std::int64_t id, std::chrono::milliseconds delay, bool repeat,
                     JSCallback fire);
  void cancelTimer(std::int64_t id);
  void handleAPICall(std::string nameSpace, std::string method, Dictionary arguments,
                     JSCallback callback, Dictionary callbackInfo, JSCompletion completion);

  // Fields in the order the object is built.
  std::shared_ptr<XPCNimbrelAPIProtocol> xpcNimbrelAPI_;
  ProcessActivity activity_;
  // Released on `extensionQueue_`.
  std::unique_ptr<JSEngine> jsEngine_;
  DispatchQueue extensionQueue_;
  // The blocks given to `runJavaScript` not yet run, and whether a block of
  // the object's queue is on its way to run them.
  mutable std::mutex waitingMutex_;
  std::deque<std::function<void()>> waiting_;
  bool waitingScheduled_ = false;
  std::function<void()> endConnection_;
  std::function<void()> startFinished_;
  std::atomic<bool> packageLoaded_{false};
  bool stopped_ = false;  // on extensionQueue_
  // The extension's pending timers by id; on extensionQueue_ (and in the
  // destructor, which cancels them all).
  std::unordered_map<std::int64_t, DispatchWorkItem> timers_;
  // Idleness, on extensionQueue_: the extension is done for now when its
  // main function has finished, no call waits for its answer and no timer
  // is pending, and nothing waits to run. The host app is then told ("idle",
  // with the number of callback messages handled so far: run, or dropped for
  // an unknown id), at most once per stretch of work.
  void noteIdleness();
  bool mainFinished_ = false;
  std::size_t outstandingCalls_ = 0;
  bool workSinceIdle_ = true;
  bool idleCheckPending_ = false;
  std::atomic<std::size_t> callbacksHandled_{0};
  std::unordered_map<std::string, XPCCallback> xpcCallbacks_;
  DispatchQueue xpcCallbackQueue_;
  PackageLoader loader_;
  // The API file the engine evaluated before it was handed over, if it did;
  // taken by the package start.
  std::optional<JavaScriptAPIFile> evaluatedAPI_;
};

}  // namespace nimbrel

#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "Dispatch/DispatchQueue.h"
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
// Package start and every callback entry run on the main queue; replies of
// dispatched messages enter JavaScript on the connection's queue. The
// callback table is only touched on the concurrent queue
// "xpcextensionapi.queue": reads as plain sync blocks, insertions and
// removals as sync barrier blocks.
class XPCExtensionAPI final : public XPCExtensionAPIProtocol,
                              public std::enable_shared_from_this<XPCExtensionAPI> {
 public:
  // The version of the native extension API handed to every extension.
  static constexpr const char* kNimbrelVersion = "2.0.0";

  // Begins the process activity ("Extension started"), makes the engine and
  // logs "Init". `loader` reads the JavaScript API file for package start
  // (the process's resource bundle by default).
  static std::shared_ptr<XPCExtensionAPI> make(PackageLoader loader = PackageLoader());

  // Logs "Deinit". Releases the engine and the callback table, and with them
  // the extension's JavaScript functions; the process activity, if `close()`
  // did not end it, ends here too, so a host app that vanished without
  // `close` does not keep the service alive forever.
  ~XPCExtensionAPI() override;
  XPCExtensionAPI(const XPCExtensionAPI&) = delete;
  XPCExtensionAPI& operator=(const XPCExtensionAPI&) = delete;

  // Stores the host app's proxy and, when one is stored, sends it `ping`.
  // Called once, while the connection is being accepted and before it is
  // resumed; not safe against concurrent extension calls.
  void setXPCNimbrelAPI(std::shared_ptr<XPCNimbrelAPIProtocol> api);
  const std::shared_ptr<XPCNimbrelAPIProtocol>& xpcNimbrelAPI() const { return xpcNimbrelAPI_; }

  // Decodes the package and starts it: the API file is read by the loader,
  // then on the main queue the API file and the entry point are evaluated
  // as one script with `__NimbrelAPI__` installed, and
  // `NimbrelExtension.init` is called. Failures are only logged ("Could not
  // decode package data", "Could not load JS API", "Failed initializing JS
  // environment"). A second package runs in the same engine.
  void loadPackage(Data packageData) override;

  // Hands (type, data, error) to the entry registered under `id`, on the
  // main queue, in arrival order. Mode absent or exactly "once" takes the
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

  // The number of registered entries (a sync block on the callback queue).
  std::size_t callbackCount() const;
  // Whether the process activity begun at construction is still held.
  bool holdsActivity() const { return activity_.active(); }

 private:
  struct Passkey {};

 public:
  XPCExtensionAPI(Passkey, PackageLoader loader);

 private:
  void initJavaScriptEnvironment(const JavaScriptAPIFile& api, const std::string& entryPoint);
  void handleAPICall(std::string nameSpace, std::string method, Dictionary arguments,
                     JSCallback callback, Dictionary callbackInfo, JSCompletion completion);

  // Fields in the order the object is built.
  std::shared_ptr<XPCNimbrelAPIProtocol> xpcNimbrelAPI_;
  ProcessActivity activity_;
  JSEngine jsEngine_;
  std::unordered_map<std::string, XPCCallback> xpcCallbacks_;
  DispatchQueue xpcCallbackQueue_;
  PackageLoader loader_;
};

}  // namespace nimbrel

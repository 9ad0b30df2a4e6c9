#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "API/ExtensionNamespace.h"
#include "API/NamespaceRegistry.h"
#include "API/NimbrelAPITypes.h"
#include "API/NimbrelExtensionView.h"
#include "API/RunningExtension.h"
#include "Calls/ExtensionCall.h"
#include "Calls/ExtensionEvent.h"
#include "Calls/ServiceGreeting.h"
#include "Dispatch/DispatchQueue.h"
#include "Errors/NimbrelError.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// Answers an extension's calls on the host side, through one
// `NamespaceRegistry`: the built-in namespaces "debug" (ping, log), "ui"
// (showList, updateList) and, from the extension host itself, "extension" (failed,
// console, idle), and every namespace the host app registers. Independent
// of the transport. Owns its app manager; holds its view weakly, so a
// vanished view just shows nothing. Every call is answered exactly once;
// calls the registry cannot place answer a failure carrying the warning
// text, so no extension waits forever.
class NimbrelAPI {
 public:
  // What the extension host tells about the extension's life (namespace
  // "extension"); see Calls/ExtensionEvent.h.
  using ExtensionEvent = nimbrel::ExtensionEvent;
  // Called on the dispatching thread (the link's connection queue).
  using ExtensionEventHandler = std::function<void(const ExtensionEvent&)>;

  // Later events of a dispatched call (filter texts); may be kept and
  // called any number of times, from any thread.
  using Callback = CallEvents;
  // The one answer of a dispatched call; callable later, from any thread.
  using Completion = CallAnswer;

  // `worker` runs the blocking work of namespace handlers
  // (`NamespaceRequest::answerFromWorker`).
  NimbrelAPI(std::shared_ptr<NimbrelAppManager> appManager,
             std::weak_ptr<NimbrelExtensionView> view,
             DispatchQueue worker = DispatchQueue::global(DispatchQoS::userInitiated));
  ~NimbrelAPI();
  NimbrelAPI(const NimbrelAPI&) = delete;
  NimbrelAPI& operator=(const NimbrelAPI&) = delete;

  // The service's ping once per connection: logs "pong".
  void ping() const;
  // Forwards to the view while it is alive; does nothing otherwise.
  void showList(std::vector<ListItem> items, ListFilter filter, ListAction action = {}) const;

  // Hands `call` to its namespace's method (see `NamespaceRegistry`), on
  // the calling thread (the link's connection queue). Most methods answer
  // before this returns; one that waits answers later, from another thread.
  void dispatchMessage(ExtensionCall call, Callback callback, Completion completion) const;

  // Receives the "extension" messages; without one they are logged (a
  // failure at error level, console output at info, idleness at debug).
  // Set before the first dispatch.
  void setExtensionEventHandler(ExtensionEventHandler handler);

  // The service's greeting ("extension"/"hello") goes to `handler` (on the
  // dispatching thread) and is answered with `hostVersion`. Without one it
  // is logged at debug level and answered without a version. Set before the
  // first dispatch.
  void setServiceGreetingHandler(std::string hostVersion,
                                 std::function<void(const ServiceGreeting&)> handler);

  // Serves one more namespace. Before the first dispatch; a name served
  // already (the built-ins included) stops the process.
  void registerNamespace(ExtensionNamespace space);

  // Runs `observer` each time `extensionEnded` is called: what namespaces
  // keep running for an extension (network requests) stops there. Before the
  // first dispatch.
  void onExtensionEnded(std::function<void()> observer);
  // The extension's link has ended (the client closed it, or the service went
  // away): tells every observer, on the calling thread. Any thread.
  void extensionEnded() const;

  const std::shared_ptr<NimbrelAppManager>& appManager() const { return appManager_; }
  // The extension this dispatcher serves (see RunningExtension.h); shared
  // with the namespaces that keep data per extension.
  const std::shared_ptr<RunningExtension>& runningExtension() const { return runningExtension_; }

 private:
  void handleExtensionEvent(const ExtensionEvent& event) const;

  ExtensionEventHandler extensionEventHandler_;
  std::vector<std::function<void()>> endObservers_;
  std::string hostVersion_;
  std::function<void(const ServiceGreeting&)> greetingHandler_;
  std::shared_ptr<NimbrelAppManager> appManager_;
  std::weak_ptr<NimbrelExtensionView> view_;
  std::shared_ptr<RunningExtension> runningExtension_ = std::make_shared<RunningExtension>();
  NamespaceRegistry registry_;
};

}  // namespace nimbrel

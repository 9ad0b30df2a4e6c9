#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "API/NimbrelAPITypes.h"
#include "API/NimbrelExtensionView.h"
#include "Errors/NimbrelError.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// Answers an extension's namespaced messages on the host side: "debug"
// (ping, log), "ui" (showList, updateList) and, from the extension host itself,
// "extension" (failed, console). Independent of the transport. Owns its app
// manager; holds its view weakly, so a vanished view just shows nothing.
// Every dispatch answers exactly once, through `completion`, before it
// returns; messages the dispatcher cannot act on answer a failure carrying
// the warning text, so no extension waits forever.
class NimbrelAPI {
 public:
  // What the extension host tells about the extension's life (namespace
  // "extension"): a failure ("failed": an uncaught error, a failed or
  // refused start, a stop for running too long or using too much memory)
  // a line of console output ("console", with its level), or that the
  // extension is done for now ("idle": main finished, no call waiting for its
  // answer, no timer pending), with the number of callback messages the
  // service had received by then.
  struct ExtensionEvent {
    enum class Kind { failed, console, idle };
    Kind kind = Kind::failed;
    std::string level;  // console only: log, info, warn, error or debug
    std::string message;
    std::int64_t callbacks = 0;  // idle only
  };
  // Called on the dispatching thread (the link's connection queue).
  using ExtensionEventHandler = std::function<void(const ExtensionEvent&)>;

  // Later events of a dispatched message (filter texts); may be kept and
  // called any number of times, from any thread.
  using Callback = std::function<void(Result<CallbackParameters>)>;
  // The one answer of a dispatched message; called on the dispatching thread.
  using Completion = std::function<void(Result<Value>)>;

  NimbrelAPI(std::shared_ptr<NimbrelAppManager> appManager,
             std::weak_ptr<NimbrelExtensionView> view);
  ~NimbrelAPI();
  NimbrelAPI(const NimbrelAPI&) = delete;
  NimbrelAPI& operator=(const NimbrelAPI&) = delete;

  // The service's ping once per connection: logs "pong".
  void ping() const;
  // Forwards to the view while it is alive; does nothing otherwise.
  void showList(std::vector<ListItem> items, ListFilter filter, ListAction action = {}) const;

  // Acts on one message and answers it through `completion` before
  // returning. Runs on the calling thread (the link's connection queue).
  void dispatchMessage(std::string_view nameSpace, std::string_view method,
                       const Dictionary& arguments, Callback callback,
                       const Dictionary& callbackInfo, const Completion& completion) const;

  // Receives the "extension" messages; without one they are logged (a
  // failure at error level, console output at info). Set before the first
  // dispatch.
  void setExtensionEventHandler(ExtensionEventHandler handler);

  // Answers the messages of one more namespace: called on the dispatching
  // thread with the method and arguments, it must answer through
  // `completion` exactly once before it returns.
  using NamespaceHandler = std::function<void(std::string_view method, const Dictionary& arguments,
                                              const Completion& completion)>;
  // Serves `nameSpace` with `handler`. Set before the first dispatch; the
  // built-in namespaces ("debug", "ui", "extension") cannot be replaced.
  void setNamespaceHandler(std::string nameSpace, NamespaceHandler handler);

  const std::shared_ptr<NimbrelAppManager>& appManager() const { return appManager_; }

 private:
  void dispatchShowList(const std::string& callText, const Dictionary& arguments, Callback callback,
                        const Dictionary& callbackInfo, const Completion& completion) const;

  void dispatchExtensionEvent(std::string_view method, const Dictionary& arguments,
                              const Completion& completion) const;

  ExtensionEventHandler extensionEventHandler_;
  std::vector<std::pair<std::string, NamespaceHandler>> namespaceHandlers_;
  std::shared_ptr<NimbrelAppManager> appManager_;
  std::weak_ptr<NimbrelExtensionView> view_;
};

}  // namespace nimbrel

#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "Calls/ServiceGreeting.h"
#include "JavaScript/JSLimits.h"
#include "Link/Connection.h"
#include "Link/Listener.h"
#include "Packaging/PackageLoader.h"
#include "XPC/MemoryCeiling.h"
#include "XPC/SpareEngine.h"

namespace nimbrel {

// The listener's delegate in the extension-host service: accepts every
// connection and gives it its own `XPCExtensionAPI`. Keeps no reference to
// the connections or the objects it made; each connection owns its object
// and releases it when the connection ends. Made once in `main` and kept for
// the life of the process (the listener does not own it).
class XPCExtensionAPIHost final : public ListenerDelegate {
 public:
  // Logs "Init". `loader` and `limits` are handed to every new
  // `XPCExtensionAPI` (the process's resource bundle by default); the
  // `ceiling`, when given, watches every extension (it must outlive this).
  explicit XPCExtensionAPIHost(PackageLoader loader = PackageLoader(), JSLimits limits = {},
                               MemoryCeiling* ceiling = nullptr);
  // Logs "Deinit".
  ~XPCExtensionAPIHost() override;
  XPCExtensionAPIHost(const XPCExtensionAPIHost&) = delete;
  XPCExtensionAPIHost& operator=(const XPCExtensionAPIHost&) = delete;

  // On the listener's queue: exports a new `XPCExtensionAPI` on `connection`,
  // hands it the host app's proxy (whose failures are logged as "Remote
  // proxy error"), which sends the host app `ping`, resumes the connection
  // and returns true. Never refuses.
  bool shouldAcceptNewConnection(Listener& listener,
                                 const std::shared_ptr<Connection>& connection) override;

  // Every connection accepted from now on greets the host app with
  // `greeting` right after its `ping` (see `XPCExtensionAPI::greetHost`);
  // without one, nothing is sent. Set before the listener resumes.
  void setGreeting(ServiceGreeting greeting) { greeting_ = std::move(greeting); }

 private:
  PackageLoader loader_;
  JSLimits limits_;
  MemoryCeiling* const ceiling_;
  // The next connection's engine, made while the service waits.
  SpareEngine spareEngine_;
  std::optional<ServiceGreeting> greeting_;
};

}  // namespace nimbrel

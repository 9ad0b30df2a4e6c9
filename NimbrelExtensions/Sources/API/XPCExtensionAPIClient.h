#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "API/ExtensionAPIProtocol.h"
#include "API/NimbrelAPI.h"
#include "API/XPCNimbrelAPI.h"
#include "Foundation/Result.h"
#include "Link/Connection.h"
#include "Link/ServiceActivation.h"
#include "Packaging/PackageLoader.h"
#include "XPCProtocols/XPCExtensionAPIProtocol.h"

namespace nimbrel {

// How a client reaches the extension-host service.
struct ExtensionHostEndpoint {
  // The host app's bundle identifier; the service is named after it with
  // ".ExtensionHost" appended. Connecting without one stops the process with
  // "No bundle id": a host app without an identifier is a packaging error.
  std::optional<std::string> hostBundleIdentifier;
  // How the service is started when nobody listens for it.
  ServiceLaunchOptions launch;

  // The main bundle's identifier, and the service executable in the bundle
  // beside it: <main bundle>/ExtensionHost.bundle/nimbrel-extension-host.
  static ExtensionHostEndpoint forMainBundle();
  // "<hostBundleIdentifier>.ExtensionHost" (stops the process when absent).
  std::string serviceName() const;
};

// What a client is made with.
struct XPCExtensionAPIClientOptions {
  ExtensionHostEndpoint endpoint = ExtensionHostEndpoint::forMainBundle();
  // Where example packages come from: the process's resource bundle.
  PackageLoader loader;
  // Told (after the "Connection interrupted" record) when the service went
  // away under a live connection; on the connection's queue. May be empty.
  std::function<void()> interruptionObserver;
};

// The host app's end of the link to the extension-host service: connects
// when made, keeps the service's proxy, sends it packages, pings it, and
// closes the link when it goes away.
//
// Always held by a `shared_ptr` (see `make`): package loads hold it weakly.
// Owns its dispatcher (shared with the exported `XPCNimbrelAPI`, which the
// connection keeps), its connection and the proxy. Public operations may be
// called from any thread; their results arrive on the main queue.
class XPCExtensionAPIClient final : public ExtensionAPIProtocol,
                                    public std::enable_shared_from_this<XPCExtensionAPIClient> {
 public:
  using ResultCompletion = std::function<void(Result<ExtensionPackage>)>;

  using Options = XPCExtensionAPIClientOptions;

  // Logs "Init" and connects (see `connect`). Fails with the connect's error
  // when the service cannot be reached or started; the half-made client is
  // then destroyed (logging "Disconnect" and "Deinit").
  static Result<std::shared_ptr<XPCExtensionAPIClient>> make(std::shared_ptr<NimbrelAPI> nimbrelAPI,
                                                             Options options = {});

  // Sends `close`, invalidates the connection, logs "Deinit".
  ~XPCExtensionAPIClient() override;
  XPCExtensionAPIClient(const XPCExtensionAPIClient&) = delete;
  XPCExtensionAPIClient& operator=(const XPCExtensionAPIClient&) = delete;

  // Makes a new exported `XPCNimbrelAPI`, opens and resumes a connection to
  // the service (starting it on demand), stores the connection and the
  // proxy, and logs "Connect". Replaces earlier fields without invalidating
  // the old connection. On failure logs "Connection failed" and leaves the
  // fields as they were. Blocks the calling thread for the connect.
  Result<void> connect();
  // Sends `close` to the service, invalidates the connection, logs
  // "Disconnect". The fields keep their values.
  void disconnect();

  std::optional<ExtensionPackage> loadedExtensionPackage() const override;
  const std::shared_ptr<NimbrelAPI>& nimbrelAPI() const { return nimbrelAPI_; }
  std::shared_ptr<Connection> connection() const;

  // Sends `ping`; the answer is logged at debug level and handed to `reply`
  // on the main queue.
  void ping(PingReply reply) override;
  // Sends `ping` and blocks the calling thread until the answer has arrived
  // on the connection's queue, or `timeout` passed; true when it came. The
  // service answers after whatever it sent before (its greeting), so that
  // has been handled by then. Never on the connection's queue.
  bool pingAndWait(std::chrono::milliseconds timeout);

  // Loads example `name` through the package loader; on success stores it,
  // logs it, calls `completion` and then sends it. Failures are logged only.
  void loadExamplePackage(std::string_view name, PackageCompletion completion) override;
  // The same, but `completion` (main queue) also learns of a failure: the
  // loader's error, or "JSON encoding failed: " and why (for a package
  // over `ExtensionPackage::kMaximumEncodedSize`, its size and the limit).
  void loadExamplePackageWithResult(std::string_view name, ResultCompletion completion);
  // A package from a directory (package.json and index.js) or from a
  // package JSON file, then as above. The files are read on a global queue.
  void loadPackage(const std::filesystem::path& path, ResultCompletion completion);

 private:
  struct Tag {};

 public:
  XPCExtensionAPIClient(Tag, std::shared_ptr<NimbrelAPI> nimbrelAPI, Options options);

 private:
  static void sendLoaded(const std::weak_ptr<XPCExtensionAPIClient>& weakSelf,
                         Result<ExtensionPackage> loaded, const ResultCompletion& completion);
  std::shared_ptr<XPCExtensionAPIProtocol> proxy() const;

  const std::shared_ptr<NimbrelAPI> nimbrelAPI_;
  const Options options_;
  mutable std::mutex mutex_;
  std::optional<ExtensionPackage> loadedExtensionPackage_;
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<XPCExtensionAPIProtocol> xpcExtensionAPI_;
};

}  // namespace nimbrel

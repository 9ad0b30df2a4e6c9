#include "API/XPCExtensionAPIClient.h"

#include <utility>

#include "Bundle/Bundle.h"
#include "Dispatch/DispatchGroup.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/DispatchTime.h"
#include "Errors/NimbrelError.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "Foundation/Precondition.h"
#include "Packaging/PackageFiles.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"

namespace nimbrel {

namespace {
constinit ExtensionsFileLogger logger;

// A package goes to the service as one `loadPackage` message.
static_assert(ExtensionPackage::kMaximumEncodedSize + 1024 <=
                  MessageDecoder::kDefaultMaximumMessageSize,
              "a package at the size limit must fit one link message");

// The package as log text; the entry point is summarised by its size since
// whole sources would swamp the log.
std::string describe(const ExtensionPackage& package) {
  // The manifest is written out in full, but a 2048-byte entry point shows only as "entryPoint:
  // 2048 bytes".
  return "ExtensionPackage(manifest: ExtensionManifest(name: \"" + package.manifest.name +
         "\", hasUserInterface: " + (package.manifest.hasUserInterface ? "true" : "false") +
         ", sha256: \"" + package.manifest.sha256 +
         "\"), entryPoint: " + std::to_string(package.entryPoint.size()) + " bytes)";
}
}  // namespace

ExtensionHostEndpoint ExtensionHostEndpoint::forMainBundle() {
  const Bundle& main = Bundle::main();
  ExtensionHostEndpoint endpoint;
  // The identifier may be absent here without harm; `serviceName` is what insists on it, when the
  // client connects.
  endpoint.hostBundleIdentifier = main.bundleIdentifier();
  endpoint.launch.executablePath =
      (main.bundlePath() / "ExtensionHost.bundle" / "nimbrel-extension-host").string();
  return endpoint;
}

std::string ExtensionHostEndpoint::serviceName() const {
  if (!hostBundleIdentifier) fatalError("No bundle id");
  return *hostBundleIdentifier + ".ExtensionHost";
}

Result<std::shared_ptr<XPCExtensionAPIClient>> XPCExtensionAPIClient::make(
    std::shared_ptr<NimbrelAPI> nimbrelAPI, Options options) {
  auto client =
      std::make_shared<XPCExtensionAPIClient>(Tag{}, std::move(nimbrelAPI), std::move(options));
  // Returning the error drops the only reference to the client, so its destructor runs
  // `disconnect` with no connection or proxy stored. The null checks there are needed for this
  // case.
  if (auto connected = client->connect(); !connected) return connected.error();
  return client;
}

XPCExtensionAPIClient::XPCExtensionAPIClient(Tag, std::shared_ptr<NimbrelAPI> nimbrelAPI,
                                             Options options)
    : nimbrelAPI_(std::move(nimbrelAPI)), options_(std::move(options)) {
  precondition(nimbrelAPI_ != nullptr, "XPCExtensionAPIClient needs a dispatcher");
  logger->info("Init");
}

XPCExtensionAPIClient::~XPCExtensionAPIClient() {
  disconnect();
  logger->info("Deinit");
}

Result<void> XPCExtensionAPIClient::connect() {
  const std::string serviceName = options_.endpoint.serviceName();
  auto exported = std::make_shared<XPCNimbrelAPI>(nimbrelAPI_);

  auto connected = Connection::connectToService(serviceName, options_.endpoint.launch);
  if (!connected) {
    logger->error(
        "Connection failed",
        {{{"error", Logger::MetadataValue::publicValue(connected.error().description())}}});
    return connected.error();
  }
  std::shared_ptr<Connection> connection = std::move(*connected);
  connection->setExportedObject(std::make_shared<XPCNimbrelAPIExport>(exported));
  // Neither handler holds the client: the connection may outlive it.
  connection->setInvalidationHandler([] { logger->info("Connection invalidated"); });
  connection->setInterruptionHandler(
      [observer = options_.interruptionObserver, weakAPI = std::weak_ptr<NimbrelAPI>(nimbrelAPI_)] {
        logger->error("Connection interrupted");
        if (auto api = weakAPI.lock()) api->extensionEnded();
        if (observer) observer();
      });
  connection->resume();

  auto proxy =
      std::make_shared<XPCExtensionAPIProxy>(connection->remoteObjectProxy([](const Error& error) {
        logger->error("Remote proxy error",
                      {{{"error", Logger::MetadataValue::publicValue(error.description())}}});
      }));
  exported->setXPCExtensionAPI(proxy);
  {
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
    xpcExtensionAPI_ = std::move(proxy);
  }
  logger->info("Connect");
  return {};
}

void XPCExtensionAPIClient::disconnect() {
  std::shared_ptr<Connection> connection;
  std::shared_ptr<XPCExtensionAPIProtocol> proxy;
  {
    std::lock_guard lock(mutex_);
    connection = connection_;
    proxy = xpcExtensionAPI_;
  }
  if (proxy) proxy->close();
  if (connection) connection->invalidate();
  // Nothing the extension started on this side outlives its link.
  nimbrelAPI_->extensionEnded();
  logger->info("Disconnect");
}

std::optional<ExtensionPackage> XPCExtensionAPIClient::loadedExtensionPackage() const {
  std::lock_guard lock(mutex_);
  return loadedExtensionPackage_;
}

std::shared_ptr<Connection> XPCExtensionAPIClient::connection() const {
  std::lock_guard lock(mutex_);
  return connection_;
}

std::shared_ptr<XPCExtensionAPIProtocol> XPCExtensionAPIClient::proxy() const {
  std::lock_guard lock(mutex_);
  return xpcExtensionAPI_;
}

void XPCExtensionAPIClient::ping(PingReply reply) {
  auto service = proxy();
  if (!service) return;  // never connected: nobody to answer
  // The reply does not capture the client, so an answer that arrives after its destruction is
  // still passed on.
  service->ping([reply = std::move(reply)](std::string answer) {
    DispatchQueue::main().async([reply, answer = std::move(answer)] {
      logger->debug(answer);
      if (reply) reply(answer);
    });
  });
}

bool XPCExtensionAPIClient::pingAndWait(std::chrono::milliseconds timeout) {
  auto service = proxy();
  if (!service) return false;
  const DispatchGroup answered;
  answered.enter();
  // A copy of the group: the answer may come after this returned.
  service->ping([answered](const std::string&) { answered.leave(); });
  return answered.wait(DispatchTime::now() + timeout) == DispatchTimeoutResult::success;
}

void XPCExtensionAPIClient::loadExamplePackage(std::string_view name,
                                               PackageCompletion completion) {
  // Drops the failure that the result form would report; `sendLoaded` has logged it by then.
  loadExamplePackageWithResult(
      name, ResultCompletion([completion = std::move(completion)](Result<ExtensionPackage> result) {
        if (result && completion) completion(*result);
      }));
}

void XPCExtensionAPIClient::loadExamplePackageWithResult(std::string_view name,
                                                         ResultCompletion completion) {
  std::weak_ptr<XPCExtensionAPIClient> weakSelf = weak_from_this();
  options_.loader.loadExamplePackage(
      name, [weakSelf, completion = std::move(completion)](Result<ExtensionPackage> loaded) {
        sendLoaded(weakSelf, std::move(loaded), completion);
      });
}

void XPCExtensionAPIClient::loadPackage(const std::filesystem::path& path,
                                        ResultCompletion completion) {
  std::weak_ptr<XPCExtensionAPIClient> weakSelf = weak_from_this();
  DispatchQueue::global(DispatchQoS::userInitiated)
      .async([weakSelf, path, completion = std::move(completion)] {
        // With an error code `is_directory` does not throw. A path that is missing or cannot be
        // examined counts as no directory and goes to `packageFromFile`.
        std::error_code ignored;
        Result<ExtensionPackage> loaded = std::filesystem::is_directory(path, ignored)
                                              ? packageFromDirectory(path)
                                              : packageFromFile(path);
        // Back on the main queue before `sendLoaded`, because that is where `completion` is
        // promised to run.
        DispatchQueue::main().async([weakSelf, loaded = std::move(loaded), completion]() mutable {
          sendLoaded(weakSelf, std::move(loaded), completion);
        });
      });
}

void XPCExtensionAPIClient::sendLoaded(const std::weak_ptr<XPCExtensionAPIClient>& weakSelf,
                                       Result<ExtensionPackage> loaded,
                                       const ResultCompletion& completion) {
  if (!loaded) {
    logger->error(loaded.error());
    if (completion) completion(loaded.error());
    return;
  }
  const ExtensionPackage& package = *loaded;
  if (auto self = weakSelf.lock()) {
    std::lock_guard lock(self->mutex_);
    self->loadedExtensionPackage_ = package;
  }
  logger->info("Loaded package: " + describe(package));

  auto encoded = package.toJSON();
  if (!encoded) {
    Error wrapped = nimbrelError(encoded.error(),
                                 "JSON encoding failed: " + encoded.error().localizedDescription());
    logger->error(wrapped);
    if (completion) completion(wrapped);
    return;
  }
  if (auto self = weakSelf.lock())
    self->nimbrelAPI_->runningExtension()->setName(package.manifest.name);
  if (completion) completion(package);
  if (auto self = weakSelf.lock()) {
    if (auto service = self->proxy()) service->loadPackage(std::move(*encoded));
  }
}

}  // namespace nimbrel

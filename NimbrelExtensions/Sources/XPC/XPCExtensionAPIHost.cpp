#include "XPC/XPCExtensionAPIHost.h"

#include <utility>

#include "ExtensionsLogging/ExtensionsCategory.h"
#include "XPC/XPCExtensionAPI.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;

constexpr const char* kAcceptLabel = "listener(_:shouldAcceptNewConnection:)";

}  // namespace

XPCExtensionAPIHost::XPCExtensionAPIHost(PackageLoader loader, JSLimits limits,
                                         MemoryCeiling* ceiling)
    : loader_(std::move(loader)),
      limits_(limits),
      ceiling_(ceiling),
      spareEngine_(limits, loader_) {
  logger->info("Init", std::nullopt, labelled("init()"));
}

XPCExtensionAPIHost::~XPCExtensionAPIHost() {
  logger->info("Deinit", std::nullopt, labelled("deinit"));
}

bool XPCExtensionAPIHost::shouldAcceptNewConnection(Listener& /*listener*/,
                                                    const std::shared_ptr<Connection>& connection) {
  // The exported side speaks XPCExtensionAPIProtocol, the remote side
  // XPCNimbrelAPIProtocol: the export and proxy wrappers fix both.
  PreparedEngine prepared = spareEngine_.take();
  auto exported = XPCExtensionAPI::make(loader_, limits_, std::move(prepared.engine),
                                        std::move(prepared.evaluatedAPI));
  exported->setStartFinishedHandler(spareEngine_.nextTrigger());
  if (ceiling_ != nullptr) ceiling_->watch(exported->runtimeHandle());
  exported->setConnectionEnder([weak = std::weak_ptr<Connection>(connection)] {
    if (const auto ended = weak.lock()) ended->invalidate();
  });
  // A connection that ends stops its JavaScript, whatever it is doing: the
  // object may live on a little (its queue holds it while JavaScript runs),
  // but nothing more of the extension runs for a host app that is gone.
  connection->setInvalidationHandler([weak = std::weak_ptr<XPCExtensionAPI>(exported)] {
    if (const auto ended = weak.lock()) ended->connectionEnded();
  });
  connection->setExportedObject(std::make_shared<XPCExtensionAPIExport>(exported));
  RemoteObjectProxy proxy = connection->remoteObjectProxy([](const Error& error) {
    logger->error("Remote proxy error", error, labelled(kAcceptLabel));
  });
  // Sends `ping` before the connection delivers anything of the host app.
  exported->setXPCNimbrelAPI(std::make_shared<XPCNimbrelAPIProxy>(std::move(proxy)));
  if (greeting_) exported->greetHost(*greeting_);
  connection->resume();
  return true;
}

}  // namespace nimbrel

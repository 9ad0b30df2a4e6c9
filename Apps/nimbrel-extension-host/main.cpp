// nimbrel-extension-host: the service that runs extensions for the host app.
// It takes no arguments and reads no configuration file. Its socket is that
// of the service named by its bundle identifier (the host's identifier
// followed by ".ExtensionHost"). It serves until it has been idle for the
// link's idle period (NIMBREL_IDLE_EXIT_SECONDS), then exits.
//
// Output: the console logger writes to stdout. When a client starts the
// service, stdout and stderr are the service log file
// (<state dir>/nimbrel/extension-host.log); started by hand, they are the
// terminal. Started by a service manager whose output is the journal
// (JOURNAL_STREAM names standard output), it writes structured records to the
// journal instead: `journalctl --user SUBSYSTEM=<service id>.NimbrelExtensions`.
#include <unistd.h>

#include <memory>
#include <string>

#include "Bundle/Bundle.h"
#include "Dispatch/MainQueue.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "Journal/JournalStream.h"
#include "Link/Listener.h"
#include "Logging/JournalLogging.h"
#include "Logging/LoggingSystem.h"
#include "XPC/LinkDiagnosticsLogging.h"
#include "XPC/ServiceWarmUp.h"
#include "XPC/XPCExtensionAPI.h"
#include "XPC/XPCExtensionAPIHost.h"

namespace {
constinit nimbrel::ExtensionsFileLogger logger;

// The listener and its delegate live for the process; the listener does not
// own the delegate.
std::unique_ptr<nimbrel::Listener> serviceListener;
std::unique_ptr<nimbrel::XPCExtensionAPIHost> serviceDelegate;

std::string serviceName() {
  return nimbrel::Bundle::main().bundleIdentifier().value_or(NIMBREL_SERVICE_BUNDLE_ID);
}

}  // namespace

int main() {
  using namespace nimbrel;
  // Console lines would reach the journal a second time through the stream.
  if (isJournalStream(STDOUT_FILENO)) LoggingSystem::setFactory(&journalFactory);
  installLinkDiagnosticsLogging();
  const std::string name = serviceName();
  auto listener = Listener::forService(name, ListenerOptions::fromEnvironment());
  if (!listener) {
    logger->error("Could not listen", listener.error());
    return 1;
  }
  serviceListener = std::move(listener).value();
  startServiceWarmUp();
  serviceDelegate =
      std::make_unique<XPCExtensionAPIHost>(PackageLoader(), XPCExtensionAPI::limitsFromDefaults());
  serviceListener->setDelegate(serviceDelegate.get());
  serviceListener->resume();
  // Serves the main queue until the process ends at the idle exit.
  dispatchMain();
  return 0;
}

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
// The log file is capped at 10 MB: past it, it becomes extension-host.log.1
// (replacing the one before) and a fresh file starts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "Bundle/Bundle.h"
#include "Calls/ServiceGreeting.h"
#include "Dispatch/MainQueue.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "FileSystem/UniqueFd.h"
#include "Journal/JournalStream.h"
#include "Journal/UserUnit.h"
#include "Link/Listener.h"
#include "Link/ServiceActivation.h"
#include "Link/ServicePaths.h"
#include "Logging/CappedLogFile.h"
#include "Logging/GatheringLogWriter.h"
#include "Logging/JournalLogging.h"
#include "Logging/LoggingSystem.h"
#include "Logging/SimpleLogHandler.h"
#include "XPC/LinkDiagnosticsLogging.h"
#include "XPC/MemoryCeiling.h"
#include "XPC/ServiceWarmUp.h"
#include "XPC/XPCExtensionAPI.h"
#include "XPC/XPCExtensionAPIHost.h"

namespace {
constinit nimbrel::ExtensionsFileLogger logger;

// The listener and its delegate live for the process; the listener does not
// own the delegate.
std::unique_ptr<nimbrel::Listener> serviceListener;
// Watches the whole process from its own thread, whatever runs; outlives the
// delegate, which hands it every extension.
std::unique_ptr<nimbrel::MemoryCeiling> memoryCeiling;
std::unique_ptr<nimbrel::XPCExtensionAPIHost> serviceDelegate;

std::string serviceName() {
  return nimbrel::Bundle::main().bundleIdentifier().value_or(NIMBREL_SERVICE_BUNDLE_ID);
}

// When standard output is the service log file a client started the service
// with, records go to it through a cap (rotating it, with standard output
// and error following); otherwise (a terminal, a file of someone's choice)
// nothing changes.
void capServiceLogFile() {
  using namespace nimbrel;
  auto directory = serviceStateDirectory();
  if (!directory) return;
  const std::string path = *directory + "/extension-host.log";
  struct stat output {};
  struct stat atPath {};
  if (::fstat(STDOUT_FILENO, &output) != 0 || ::stat(path.c_str(), &atPath) != 0 ||
      output.st_dev != atPath.st_dev || output.st_ino != atPath.st_ino) {
    return;
  }
  UniqueFd own(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!own) return;
  auto file = CappedLogFile::adopt(
      std::move(own), path,
      {.cap = CappedLogFile::kDefaultCap, .followers = {STDOUT_FILENO, STDERR_FILENO}});
  // Gathered into batches: the service writes records on every call.
  LoggingSystem::setFactory(
      [output = ConsoleOutput(std::make_shared<GatheringLogWriter>(std::move(file)))](
          const Logger::Category& category, std::string_view sourceFile,
          bool isEnabled) -> std::shared_ptr<const LogHandler> {
        if (!isEnabled) return LoggingSystem::defaultFactory(category, sourceFile, isEnabled);
        return std::make_shared<const SimpleLogHandler>(category, output);
      });
}

// What every connection tells the host app of this process: the bundle's
// version, the process id, and how a user restarts the service: through the
// service manager when this process is its unit of that name, else by ending
// it, after which the next client starts its own.
nimbrel::ServiceGreeting greeting(const std::string& name) {
  nimbrel::ServiceGreeting greeting;
  const nimbrel::Value* version =
      nimbrel::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
  greeting.version = version != nullptr && version->stringValue() != nullptr
                         ? *version->stringValue()
                         : std::string("unknown");
  greeting.processIdentifier = ::getpid();
  greeting.restartCommand = nimbrel::userUnitOfThisProcess() == name + ".service"
                                ? "systemctl --user restart " + name + ".service"
                                : "kill " + std::to_string(greeting.processIdentifier);
  return greeting;
}

}  // namespace

int main() {
  using namespace nimbrel;
  // Console lines would reach the journal a second time through the stream.
  if (isJournalStream(STDOUT_FILENO)) {
    LoggingSystem::setFactory(&journalFactory);
  } else {
    capServiceLogFile();
  }
  installLinkDiagnosticsLogging();
  // The socket a client or the service manager started this process with is
  // taken before the engine's initialisation starts on its thread: taking it
  // edits the environment, which the initialisation reads. The rest of the
  // start (the bundle, the listener, the defaults) runs beside it.
  UniqueFd activated = takeActivatedListenSocket();
  startServiceWarmUp();
  const std::string name = serviceName();
  ListenerOptions options = ListenerOptions::fromEnvironment();
  // The idle exit ends the process with _exit: the listening socket closes
  // first (a client connecting from now on starts a new service), then
  // what the log gathered goes out.
  options.idleExitAction = [] {
    if (serviceListener) serviceListener->invalidate();
    GatheringLogWriter::flushAll();
    std::fflush(nullptr);
    ::_exit(0);
  };
  auto listener = activated ? Result<std::unique_ptr<Listener>>(
                                  Listener::make(std::move(activated), name, std::move(options)))
                            : Listener::forService(name, std::move(options));
  if (!listener) {
    logger->error("Could not listen", listener.error());
    return 1;
  }
  serviceListener = std::move(listener).value();
  const JSLimits limits = XPCExtensionAPI::limitsFromDefaults();
  MemoryCeiling::Options ceiling;
  ceiling.ceiling = MemoryCeiling::ceilingFromDefaults(limits.heapLimit);
  memoryCeiling = std::make_unique<MemoryCeiling>(std::move(ceiling));
  serviceDelegate =
      std::make_unique<XPCExtensionAPIHost>(PackageLoader(), limits, memoryCeiling.get());
  serviceDelegate->setGreeting(greeting(name));
  serviceListener->setDelegate(serviceDelegate.get());
  serviceListener->resume();
  // Serves the main queue until the process ends at the idle exit.
  dispatchMain();
  return 0;
}

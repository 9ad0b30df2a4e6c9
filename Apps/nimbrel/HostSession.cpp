#include "HostSession.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <thread>
#include <utility>

#include "Bundle/Bundle.h"
#include "DesktopNamespaces.h"
#include "Dispatch/DispatchQueue.h"
#include "Link/ServicePaths.h"
#include "LogToJournalOption.h"
#include "Logging/CappedLogFile.h"
#include "Logging/ConsoleOutput.h"
#include "Logging/LogSettings.h"
#include "Logging/LoggingSystem.h"
#include "Logging/SimpleLogHandler.h"

namespace nimbrel::cli {

void routeLogsTo(int fd) { routeLogsTo(ConsoleOutput(fd)); }

void routeLogsTo(const ConsoleOutput& output) {
  LoggingSystem::setFactory([output](const Logger::Category& category, std::string_view file,
                                     bool isEnabled) -> std::shared_ptr<const LogHandler> {
    if (!isEnabled) return LoggingSystem::defaultFactory(category, file, isEnabled);
    LogSettings settings;
    settings.minimumLevel = LogSettings::sharedMinimumLevel();
    settings.hideFilesAndLines = LogSettings::sharedHideFilesAndLines();
    settings.useShortLogLevels = LogSettings::sharedUseShortLogLevels();
    return std::make_shared<SimpleLogHandler>(category, settings, output);
  });
  LoggingSystem::setFactory(withJournalIfRequested(LoggingSystem::factory()));
}

std::string interactiveLogFilePath() {
  auto directory = serviceStateDirectory();
  return directory ? *directory + "/nimbrel.log" : "/dev/null";
}

ConsoleOutput openLogFile(const std::string& path) {
  if (auto file = CappedLogFile::open(path, {})) return ConsoleOutput(std::move(file).value());
  // Not a regular file ("/dev/null"): written as it is, never rotated.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  return ConsoleOutput(fd >= 0 ? fd : STDERR_FILENO);
}

std::string CommandLineAppManager::applicationName() const {
  if (const Value* name = Bundle::main().objectForInfoDictionaryKey("CFBundleName")) {
    if (const std::string* text = name->stringValue()) return *text;
  }
  return "Nimbrel";
}

Result<std::shared_ptr<XPCExtensionAPIClient>> connectToExtensionHost(
    std::weak_ptr<NimbrelExtensionView> view, std::function<void()> onInterrupted,
    NimbrelAPI::ExtensionEventHandler onExtensionEvent) {
  auto api =
      std::make_shared<NimbrelAPI>(std::make_shared<CommandLineAppManager>(), std::move(view));
  if (onExtensionEvent) api->setExtensionEventHandler(std::move(onExtensionEvent));
  installDesktopNamespaces(*api);
  XPCExtensionAPIClient::Options options;
  options.interruptionObserver = std::move(onInterrupted);
  return XPCExtensionAPIClient::make(std::move(api), std::move(options));
}

void handleTerminationSignals(std::function<void()> onSignal) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, onSignal = std::move(onSignal)] {
    for (;;) {
      int received = 0;
      if (sigwait(&signals, &received) != 0) continue;
      DispatchQueue::main().async(onSignal);
    }
  }).detach();
}

void printFailure(const std::string& command, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "nimbrel %s: %s\n", command.c_str(), message.c_str());
}

}  // namespace nimbrel::cli

/*
 * Links a command to the extension host and settles how a command serving the main queue ends.
 * Connecting installs the handlers, makes the client, then waits briefly to compare versions.
 * Termination signals are turned into main-queue blocks, where CommandOutcome::finish can record
 * the result without a lock.
 */
#include "HostSession.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "Bundle/Bundle.h"
#include "DesktopNamespaces.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueue.h"
#include "Link/ServicePaths.h"
#include "VersionMismatch.h"

namespace nimbrel::cli {
namespace {
// How long a connect waits for the service's greeting (and the ping behind
// it) before it goes on without comparing versions.
constexpr std::chrono::milliseconds kGreetingTimeout{2000};
}  // namespace

// The fallback also covers a CFBundleName that is present but not a string.
std::string CommandLineAppManager::applicationName() const {
  if (const Value* name = Bundle::main().objectForInfoDictionaryKey("CFBundleName")) {
    if (const std::string* text = name->stringValue()) return *text;
  }
  return "Nimbrel";
}

Result<std::shared_ptr<XPCExtensionAPIClient>> connectToExtensionHost(
    std::weak_ptr<NimbrelExtensionView> view, std::function<void()> onInterrupted,
    NimbrelAPI::ExtensionEventHandler onExtensionEvent, const ExtensionPermissions& permissions,
    NoticeHandler onNotice) {
  auto api =
      std::make_shared<NimbrelAPI>(std::make_shared<CommandLineAppManager>(), std::move(view));
  if (onExtensionEvent) api->setExtensionEventHandler(std::move(onExtensionEvent));
  installDesktopNamespaces(*api, permissions, std::move(onNotice));
  // Filled on the connection's queue, read here once the ping's answer,
  // which follows the greeting, has come.
  struct Received {
    std::mutex mutex;
    std::optional<ServiceGreeting> greeting;
  };
  // Shared with the handler, so a greeting that arrives after the wait below has timed out still
  // writes to live memory.
  auto received = std::make_shared<Received>();
  api->setServiceGreetingHandler(NIMBREL_VERSION, [received](const ServiceGreeting& greeting) {
    const std::lock_guard lock(received->mutex);
    received->greeting = greeting;
  });
  XPCExtensionAPIClient::Options options;
  options.interruptionObserver = std::move(onInterrupted);
  // Read now, because the next line moves options away.
  const std::string serviceName = options.endpoint.serviceName();
  auto client = XPCExtensionAPIClient::make(std::move(api), std::move(options));
  // A ping without an answer in time only skips the comparison; the client is returned all the
  // same.
  if (client && (*client)->pingAndWait(kGreetingTimeout)) {
    std::optional<ServiceGreeting> greeting;
    {
      const std::lock_guard lock(received->mutex);
      greeting = received->greeting;
    }
    const auto text = versionMismatchText(NIMBREL_VERSION, greeting, serviceName);
    // Once per process, however often a watching run reconnects.
    static std::atomic<bool> reported{false};
    // The flag is touched only when there is a text to print, so a connect with matching versions
    // does not use up the one report.
    if (text && !reported.exchange(true)) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", text->c_str());
    }
  }
  return client;
}

void handleTerminationSignals(std::function<void()> onSignal) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Blocked signals stay pending for sigwait below; unblocked, their default action would end the
  // process before onSignal could run.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, onSignal = std::move(onSignal)] {
    for (;;) {
      int received = 0;
      if (sigwait(&signals, &received) != 0) continue;
      // Each signal queues its own copy of onSignal, so a repeated Ctrl-C runs it again and the
      // callback has to bear that.
      DispatchQueue::main().async(onSignal);
    }
  }).detach();
}

std::string serviceLogHint() {
  auto directory = serviceStateDirectory();
  const std::string log = directory
                              ? "the extension host's log, " + *directory + "/extension-host.log"
                              : std::string("the extension host's log");
  return "see " + log + ", or run again with -v";
}

std::string serviceStoppedHint() { return "the extension host stopped; " + serviceLogHint(); }

void CommandOutcome::finish(int exitStatus, std::string message) {
  // The first result stands: after finish(1, "timed out"), a signal's finish(0) changes neither
  // status nor text.
  if (status) return;
  status = exitStatus;
  failure = std::move(message);
  stopMain();
}

void printFailure(const std::string& command, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "nimbrel %s: %s\n", command.c_str(), message.c_str());
}

}  // namespace nimbrel::cli

#include "HostSession.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <thread>
#include <utility>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueue.h"
#include "Link/ServicePaths.h"

namespace nimbrel::cli {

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

std::string serviceLogHint() {
  auto directory = serviceStateDirectory();
  const std::string log = directory
                              ? "the extension host's log, " + *directory + "/extension-host.log"
                              : std::string("the extension host's log");
  return "see " + log + ", or run again with -v";
}

std::string serviceStoppedHint() { return "the extension host stopped; " + serviceLogHint(); }

void CommandOutcome::finish(int exitStatus, std::string message) {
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

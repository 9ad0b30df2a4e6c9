/*
 * Sends one ping and waits on the main queue until the answer, a termination signal, a lost
 * connection or the timeout ends the wait. Each of these calls finish on a shared Outcome, which
 * stops the queue, and the code after dispatchMain reports what was stored.
 */
#include "PingCommand.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/DispatchTime.h"
#include "Dispatch/MainQueue.h"
#include "HostSession.h"

namespace nimbrel::cli {

void printPingUsage(std::FILE* stream) {
  std::fputs("usage: nimbrel ping [--timeout SECONDS]\n", stream);
}

int runPingCommand(const std::vector<std::string>& arguments) {
  long timeoutSeconds = 10;
  bool usable = arguments.empty();
  if (arguments.size() == 2 && arguments[0] == "--timeout") {
    char* end = nullptr;
    timeoutSeconds = std::strtol(arguments[1].c_str(), &end, 10);
    // "5s" stops at the "s" and is refused; an empty text parses as 0 and fails the second test.
    usable = *end == '\0' && timeoutSeconds > 0;
  }
  if (!usable) {
    printPingUsage(stderr);
    return 2;
  }

  struct Outcome {
    std::optional<int> status;
    std::string failure;
    void finish(int exitStatus, std::string message = {}) {
      // The first result stands: a timeout or lost connection that comes after the answer cannot
      // turn status 0 into 1.
      if (status) return;
      status = exitStatus;
      failure = std::move(message);
      stopMain();
    }
  };
  auto outcome = std::make_shared<Outcome>();
  // Has to precede the connection, since the signals are blocked only in this thread and those
  // made later.
  handleTerminationSignals([outcome] { outcome->finish(1, "interrupted"); });
  routeLogsTo(STDERR_FILENO);

  auto client = connectToExtensionHost({}, [outcome] {
    DispatchQueue::main().async([outcome] { outcome->finish(1, "Connection interrupted"); });
  });
  if (!client) {
    printFailure("ping",
                 "cannot reach the extension host: " + client.error().localizedDescription());
    return 1;
  }
  (*client)->ping([outcome](const std::string& answer) {
    std::printf("%s\n", answer.c_str());
    outcome->finish(0);
  });
  DispatchQueue::main().asyncAfter(
      DispatchTime::now() + std::chrono::seconds(timeoutSeconds), [outcome, timeoutSeconds] {
        outcome->finish(1, "no answer after " + std::to_string(timeoutSeconds) + " s");
      });
  dispatchMain();
  client->reset();
  if (!outcome->failure.empty()) printFailure("ping", outcome->failure);
  std::fflush(stdout);
  return outcome->status.value_or(1);
}

}  // namespace nimbrel::cli

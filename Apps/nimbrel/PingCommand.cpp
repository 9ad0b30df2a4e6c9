/*
 * Sends one ping to the extension host and turns whatever happens first into an exit status. After
 * parsing, it sets up signal handling and logging, connects, sends the ping and arms a timer, then
 * hands the thread to the main queue. The reply, a lost link, a signal and the timer all report
 * through one shared CommandOutcome, which is read once dispatchMain returns.
 */
#include "PingCommand.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "CommandLogging.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/DispatchTime.h"
#include "Dispatch/MainQueue.h"
#include "GlobalOptions.h"
#include "HostSession.h"
#include "UsageErrors.h"

namespace nimbrel::cli {

// The default of 10 seconds quoted here repeats the initial value in runPingCommand; change both
// together.
void printPingUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel ping [--timeout SECONDS] [-v]\n"
      "\n"
      "Asks the extension host, started on demand, for an answer and prints it\n"
      "(\"pong\"): a quick check that the service can be reached.\n"
      "\n"
      "options:\n"
      "  --timeout SECONDS  give up with status 1 after this many seconds (default 10)\n"
      "  -v, --verbose      show this command's log records on standard error\n"
      "\n"
      "example:\n"
      "  nimbrel ping --timeout 3\n",
      stream);
}

namespace {

// Reads the arguments; on a wrong usage, returns the problem.
std::optional<std::string> parsePingOptions(const std::vector<std::string>& arguments,
                                            long& timeoutSeconds) {
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument == "--timeout") {
      if (index + 1 == arguments.size()) {
        return "--timeout needs a number of seconds after it, as in --timeout 3";
      }
      // The next argument is taken as the value even if it looks like an option. When --timeout is
      // repeated, the last one counts.
      const std::string& text = arguments[++index];
      auto value = parseWholeNumber(text);
      if (!value) return "--timeout needs a number of seconds, got " + inQuotes(text);
      if (*value == 0) return "--timeout needs at least 1 second, got " + inQuotes(text);
      timeoutSeconds = *value;
    } else if (isVerboseOption(argument)) {
      requestVerboseLogs();
    } else if (argument.starts_with("-")) {
      return "unknown option " + inQuotes(argument);
    } else {
      return "ping takes no operands, got " + inQuotes(argument);
    }
  }
  return std::nullopt;
}

}  // namespace

int runPingCommand(const std::vector<std::string>& arguments) {
  long timeoutSeconds = 10;
  if (auto problem = parsePingOptions(arguments, timeoutSeconds)) {
    return usageError("ping", *problem, printPingUsage);
  }

  // Shared ownership, because the callbacks below each keep a copy and the timer may still be
  // pending when another of them ends the command.
  auto outcome = std::make_shared<CommandOutcome>();
  handleTerminationSignals([outcome] { outcome->finish(1, "interrupted"); });
  routeCommandLogs();

  auto client = connectToExtensionHost({}, [outcome] {
    // Hops to the main queue, so the outcome is not touched from whichever thread notices the lost
    // link.
    DispatchQueue::main().async(
        [outcome] { outcome->finish(1, "Connection interrupted: " + serviceStoppedHint()); });
  });
  if (!client) {
    printFailure("ping", "cannot reach the extension host: " +
                             client.error().localizedDescription() + "; " + serviceLogHint());
    return 1;
  }
  (*client)->ping([outcome](const std::string& answer) {
    std::printf("%s\n", answer.c_str());
    outcome->finish(0);
  });
  DispatchQueue::main().asyncAfter(
      DispatchTime::now() + std::chrono::seconds(timeoutSeconds), [outcome, timeoutSeconds] {
        outcome->finish(
            1, "no answer after " + std::to_string(timeoutSeconds) + " s; " + serviceLogHint());
      });
  dispatchMain();
  // Resets the pointer inside the result, which lets go of the connection before the failure is
  // printed.
  client->reset();
  if (!outcome->failure.empty()) printFailure("ping", outcome->failure);
  std::fflush(stdout);
  // A main loop that ended without a recorded status counts as a failure.
  return outcome->status.value_or(1);
}

}  // namespace nimbrel::cli

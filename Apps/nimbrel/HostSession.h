#pragma once

#include <memory>
#include <string>

#include "API/NimbrelExtensionView.h"
#include "API/XPCExtensionAPIClient.h"
#include "Foundation/Result.h"
#include "Logging/ConsoleOutput.h"

namespace nimbrel::cli {

// Start-up shared by the subcommands that talk to the extension host.

// Sends every log record of this process to `fd` (standard error by
// default) instead of standard output, which belongs to the command's own
// results. Call once at start-up, before any logger is used.
void routeLogsTo(int fd);
// The same, to `output`.
void routeLogsTo(const ConsoleOutput& output);

// "<service state directory>/nimbrel.log", where an interactive run's
// records go so they do not tear its screen; "/dev/null" when that directory
// cannot be made.
std::string interactiveLogFilePath();
// `path` opened for appending (created 0600) as a capped log file
// (CappedLogFile: 10 MB, one previous file kept); standard error when it
// cannot be opened. The file stays open for the life of the process.
ConsoleOutput openLogFile(const std::string& path);

// The app manager of the command line: its name is the main bundle's
// CFBundleName, else "Nimbrel".
class CommandLineAppManager final : public NimbrelAppManager {
 public:
  std::string applicationName() const override;
};

// A dispatcher for `view` and a client connected to the service of the main
// bundle (started on demand). `onInterrupted` runs on the connection's
// queue when the service goes away mid-run. Fails when the service cannot
// be reached or started. `onExtensionEvent` receives what the service tells
// of the extension's life (failures, console output), on the connection's
// queue; without it those are logged.
Result<std::shared_ptr<XPCExtensionAPIClient>> connectToExtensionHost(
    std::weak_ptr<NimbrelExtensionView> view, std::function<void()> onInterrupted = {},
    NimbrelAPI::ExtensionEventHandler onExtensionEvent = {});

// Blocks SIGINT, SIGTERM and SIGHUP in this thread (so in every thread made
// after it) and starts a thread that turns each into `onSignal` on the main
// queue. Call before any other thread starts.
void handleTerminationSignals(std::function<void()> onSignal);

// Prints "nimbrel <command>: <message>" on standard error.
void printFailure(const std::string& command, const std::string& message);

}  // namespace nimbrel::cli

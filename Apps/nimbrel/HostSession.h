#pragma once

#include <memory>
#include <optional>
#include <string>

#include "API/NimbrelExtensionView.h"
#include "API/XPCExtensionAPIClient.h"
#include "DesktopNamespaces.h"
#include "Foundation/Result.h"
#include "Packaging/ExtensionPermissions.h"

namespace nimbrel::cli {

// Start-up shared by the subcommands that talk to the extension host.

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
// queue; without it those are logged. The two ends exchange their versions
// before this returns; when they differ, `versionMismatchText` is printed
// on standard error, once per process (see VersionMismatch.h). The extension
// reaches the network and files only as far as `permissions` (its
// manifest's) allow. `onNotice` shows what the extension asks to tell the
// user (`nimbrel.notify`), besides the desktop's notification.
Result<std::shared_ptr<XPCExtensionAPIClient>> connectToExtensionHost(
    std::weak_ptr<NimbrelExtensionView> view, std::function<void()> onInterrupted = {},
    NimbrelAPI::ExtensionEventHandler onExtensionEvent = {},
    const ExtensionPermissions& permissions = {}, NoticeHandler onNotice = {});

// Blocks SIGINT, SIGTERM and SIGHUP in this thread (so in every thread made
// after it) and starts a thread that turns each into `onSignal` on the main
// queue. Call before any other thread starts.
void handleTerminationSignals(std::function<void()> onSignal);

// Where to look when the extension host cannot be reached or fails: "see
// the extension host's log, <state directory>/extension-host.log, or run
// again with -v".
std::string serviceLogHint();
// "the extension host stopped; " and `serviceLogHint()`: the sequel of a
// link lost mid-run.
std::string serviceStoppedHint();

// How a command that serves the main queue ends: the first `finish` sets
// the exit status and the failure to print, and stops the main queue; later
// ones do nothing. Main queue only.
struct CommandOutcome {
  std::optional<int> status;
  std::string failure;

  void finish(int exitStatus, std::string message = {});
};

// Prints "nimbrel <command>: <message>" on standard error: one line, which
// the caller makes say what failed and what to do about it.
void printFailure(const std::string& command, const std::string& message);

}  // namespace nimbrel::cli

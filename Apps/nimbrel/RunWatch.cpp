/*
 * Runs a package directory and starts it afresh whenever its package.json or index.js changes,
 * until a signal ends the command. runWatchRun normalizes the path, starts a FileWatcher and does
 * the first load; the watcher then posts further loads to the main queue, where the WatchSession
 * does its work. Each load closes the old link, raises a version number and connects anew, and
 * callbacks carry the version they belong to, so late ones from a replaced run are ignored. A
 * broken package only prints a message and waits for the next change; a host that cannot be
 * reached ends the command only at the first load.
 */
#include "RunWatch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CommandLogging.h"
#include "DesktopNamespaces.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueue.h"
#include "FileWatcher/FileWatcher.h"
#include "GlobalOptions.h"
#include "HostSession.h"
#include "JsonListView.h"
#include "Packaging/ExtensionPermissions.h"
#include "PermissionsNotice.h"
#include "RunCommand.h"
#include "RunPreferences.h"
#include "UsageErrors.h"

namespace nimbrel::cli {

namespace {

// The filters are kept for the whole session, as each reload gives them to a new view.
struct WatchOptions {
  std::filesystem::path directory;
  std::vector<std::string> filters;
};

// Reads the arguments into `options`; on a wrong usage, returns the problem.
std::optional<std::string> parseWatchOptions(const std::vector<std::string>& arguments,
                                             WatchOptions& options) {
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    const bool hasValue = index + 1 < arguments.size();
    if (argument == "--watch") {
      if (!hasValue)
        return "--watch needs a package directory after it, as in --watch ./my-extension";
      // An empty directory stands for not given yet, so a second --watch with a directory is
      // refused and does not replace the first.
      if (!options.directory.empty()) return "--watch takes one package directory";
      options.directory = arguments[++index];
    } else if (argument == "--filter") {
      if (!hasValue) return "--filter needs the text to filter by after it, as in --filter sour";
      options.filters.push_back(arguments[++index]);
    } else if (isVerboseOption(argument)) {
      requestVerboseLogs();
    } else if (argument == "--choose" || argument == "--idle-ms" || argument == "--timeout") {
      // These are options of a plain run, so they get a message of their own before the general
      // test below would call them unknown.
      return argument + " does not go with --watch, which runs until interrupted";
    } else if (argument.starts_with("-") && argument != "--json") {
      return "unknown option " + inQuotes(argument);
    } else if (argument != "--json") {
      // Refuses a package name beside the directory, as in run list --watch ./my-extension. --json
      // passes both tests and stores nothing, since a watched run prints through a JsonListView
      // anyway.
      return "--watch runs the package directory given after it; unexpected " + inQuotes(argument);
    }
  }
  return std::nullopt;
}

// The files whose change makes a new version of the package.
bool isPackageFile(const FileWatcherEvent& event, const std::filesystem::path& directory) {
  const auto mustScan = FileWatcherChange::fromEventFlags(file_event_flags::mustScanSubDirs);
  if (event.change.contains(mustScan)) return true;  // changes were lost: reload to be sure
  const std::filesystem::path path(event.eventPath);
  // Only files directly in the directory count: with /work/ext watched, /work/ext/index.js matches
  // and /work/ext/lib/index.js does not. The comparison needs directory to be absolute, normalized
  // and without a trailing slash, which runWatchRun sees to.
  return path.parent_path() == directory &&
         (path.filename() == "package.json" || path.filename() == "index.js");
}

// What the extension tells besides its lists: its console output and its
// failure (the author's error with its location) go to standard error as
// they come; the run goes on until the next change.
void showExtensionEvent(const NimbrelAPI::ExtensionEvent& event) {
  // Being idle ends a plain run but not a watched one, so there is nothing to tell.
  if (event.kind == NimbrelAPI::ExtensionEvent::Kind::idle) return;
  // Pushes out lists still in the buffer, so they appear before this message when both streams
  // share a terminal.
  std::fflush(stdout);
  if (event.kind == NimbrelAPI::ExtensionEvent::Kind::failed) {
    printFailure("run",
                 "extension failed: " + event.message + "; it runs again when its files change");
  } else {
    std::fprintf(stderr, "%s\n", event.message.c_str());
  }
}

// One watched run; main queue only.
class WatchSession : public std::enable_shared_from_this<WatchSession> {
 public:
  explicit WatchSession(WatchOptions options) : options_(std::move(options)) {}

  // Loads the current version. Fails only when the service cannot be reached.
  bool load(bool isReload) {
    // Comes first, so the old version is gone even if the new one cannot be loaded; client_ then
    // stays null until a later load succeeds.
    client_.reset();  // ends the running version: its link is closed
    // Raised before the callbacks below copy it. The first load is version 1, so the first reload
    // reports version 2.
    ++version_;
    // A new view for each version, so the filters are played again from the start.
    view_ = std::make_shared<JsonListView>(options_.filters, [] {});
    auto permissions = permissionsOfPackage(options_.directory);
    if (!permissions) {
      printFailure("run", "cannot load '" + options_.directory.string() +
                              "': " + permissions.error().localizedDescription() +
                              "; waiting for the next change");
      // True although nothing runs: a package that is broken now may be mended by the next save,
      // so the watch must go on.
      return true;
    }
    showPermissionsOnFirstRun(options_.directory.string(), *permissions);
    auto client = connectToExtensionHost(
        view_,
        [weak = weak_from_this(), version = version_] {
          // The link may be lost on another thread, so the news moves to the main queue. The weak
          // pointer lets the session end while such a callback is still waiting.
          DispatchQueue::main().async([weak, version] {
            if (auto self = weak.lock()) self->interrupted(version);
          });
        },
        showExtensionEvent, *permissions,
        [](const Notice& notice) {
          std::fflush(stdout);
          std::fprintf(stderr, "%s\n", noticeLine(notice).c_str());
        });
    if (!client) {
      printFailure("run", "cannot reach the extension host: " +
                              client.error().localizedDescription() + "; " + serviceLogHint());
      return false;
    }
    client_ = std::move(*client);
    if (isReload) {
      std::fprintf(stderr, "nimbrel run: reloading %s (version %llu)\n", options_.directory.c_str(),
                   static_cast<unsigned long long>(version_));
    }
    // Preferences are read again with each version; one that needs a
    // value waits for the next change, as a broken package does.
    auto preferences = prepareRunPreferences(options_.directory.string(), /*interactive=*/false);
    if (!preferences) {
      printFailure("run", "cannot start '" + options_.directory.string() +
                              "': " + preferences.error().localizedDescription() +
                              "; waiting for the next change");
      // The link was opened above, before the preferences were checked, so it has to be closed
      // again here.
      client_.reset();
      return true;
    }
    // Set before loadPackage, so that the extension finds its values as soon as it starts.
    client_->nimbrelAPI()->runningExtension()->setPreferences(std::move(*preferences));
    client_->loadPackage(options_.directory, [weak = weak_from_this(),
                                              version = version_](Result<ExtensionPackage> loaded) {
      auto self = weak.lock();
      // Without the version test, a late failure of version 3 would close the link of version 4,
      // which is already running.
      if (!self || version != self->version_ || loaded) return;
      printFailure("run", "cannot load '" + self->options_.directory.string() +
                              "': " + loaded.error().localizedDescription() +
                              "; waiting for the next change");
      self->client_.reset();
    });
    return true;
  }

  void end() { client_.reset(); }

 private:
  void interrupted(std::uint64_t version) {
    // A link this session closed itself has left client_ null, so its end is not reported as an
    // interruption.
    if (version != version_ || !client_) return;
    printFailure("run",
                 "Connection interrupted: the extension host stopped; waiting for the "
                 "next change (" +
                     serviceLogHint() + ")");
    client_.reset();
  }

  WatchOptions options_;
  std::uint64_t version_ = 0;
  std::shared_ptr<JsonListView> view_;
  // Null whenever no version runs: before the first load, after a failed one, after a lost link
  // and after end().
  std::shared_ptr<XPCExtensionAPIClient> client_;
};

}  // namespace

// Finds --watch at any position, so it may stand before or after the other options.
bool isWatchRun(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--watch") != arguments.end();
}

int runWatchRun(const std::vector<std::string>& arguments) {
  auto parsed = std::make_optional<WatchOptions>();
  if (auto problem = parseWatchOptions(arguments, *parsed)) {
    return usageError("run", *problem, printRunUsage);
  }
  std::error_code error;
  // If no absolute path can be made, the result is empty and the directory test below rejects it.
  parsed->directory = std::filesystem::absolute(parsed->directory, error).lexically_normal();
  if (!parsed->directory.empty() && !parsed->directory.has_filename()) {
    // In /work, the argument "." becomes "/work/", which has no file name and is cut to "/work".
    // With the slash left on, it would not equal the parent path of an event and no change would
    // be noticed.
    parsed->directory = parsed->directory.parent_path();
  }
  if (!std::filesystem::is_directory(parsed->directory, error)) {
    printFailure("run", "no such package directory: " + parsed->directory.string());
    return 1;
  }

  // Before any thread exists (see handleTerminationSignals).
  handleTerminationSignals([] { stopMain(); });
  routeCommandLogs();

  // Copied before parsed is moved into the session, because the watcher and the messages below
  // still need the path.
  const std::filesystem::path directory = parsed->directory;
  auto session = std::make_shared<WatchSession>(std::move(*parsed));
  // Editors save in several steps (write, rename, touch): a short latency
  // makes one reload of them.
  FileWatcher watcher({directory.string()}, FileWatcher::sinceNow, 0.1, true,
                      [weak = std::weak_ptr<WatchSession>(session),
                       directory](std::vector<FileWatcherEvent> events) {
                        const bool changed = std::any_of(
                            events.begin(), events.end(),
                            [&](const auto& event) { return isPackageFile(event, directory); });
                        if (!changed) return;
                        // Loading belongs on the main queue, not in the watcher's callback. The
                        // result of load is dropped here, so a host that cannot be reached during
                        // a reload is tried again at the next change.
                        DispatchQueue::main().async([weak] {
                          if (auto self = weak.lock()) self->load(true);
                        });
                      });
  // Started before the first load, so a file saved while that load runs still leads to a reload
  // once the main queue is served.
  watcher.start();
  if (!watcher.hasStarted()) {
    printFailure("run", "cannot watch " + directory.string());
    return 1;
  }
  if (!session->load(false)) return 1;
  dispatchMain();

  // The watcher stops first, so it posts no further reload while the session closes its link.
  watcher.stop();
  session->end();
  std::fflush(stdout);
  return 0;
}

}  // namespace nimbrel::cli

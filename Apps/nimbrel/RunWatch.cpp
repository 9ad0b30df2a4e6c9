/*
 * Runs an extension package and loads it again whenever its files change. The arguments become
 * options and an absolute directory, and a file watcher then filters its events and queues a
 * reload on the main queue, where the session keeps the one client that is connected. Each load
 * takes a new version number, and callbacks carry the number they were made with, so late news
 * from a replaced version is dropped. Signal handling must be set up before the watcher starts,
 * and the watcher is started before the first load.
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

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueue.h"
#include "FileWatcher/FileWatcher.h"
#include "HostSession.h"
#include "JsonListView.h"

namespace nimbrel::cli {

namespace {

struct WatchOptions {
  std::filesystem::path directory;
  std::vector<std::string> filters;
};

// Accepts one --watch with a value, and keeps the --filter texts in order, duplicates included. A
// second --watch, an option without its value or an unknown word gives nullopt, which the caller
// turns into status 2.
std::optional<WatchOptions> parseWatchOptions(const std::vector<std::string>& arguments) {
  WatchOptions options;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    const bool hasValue = index + 1 < arguments.size();
    if (argument == "--watch" && hasValue && options.directory.empty()) {
      options.directory = arguments[++index];
    } else if (argument == "--filter" && hasValue) {
      options.filters.push_back(arguments[++index]);
    } else if (argument != "--json") {
      return std::nullopt;
    }
  }
  if (options.directory.empty()) return std::nullopt;
  return options;
}

// The files whose change makes a new version of the package.
bool isPackageFile(const FileWatcherEvent& event, const std::filesystem::path& directory) {
  // A lost-changes event may name no package file at all, so it is tested before the path.
  const auto mustScan = FileWatcherChange::fromEventFlags(file_event_flags::mustScanSubDirs);
  if (event.change.contains(mustScan)) return true;  // changes were lost: reload to be sure
  const std::filesystem::path path(event.eventPath);
  // The parent is compared as a path, not looked up on disk, so `directory` must be absolute,
  // normalized and without a trailing slash. An index.js in a subdirectory does not count.
  return path.parent_path() == directory &&
         (path.filename() == "package.json" || path.filename() == "index.js");
}

// One watched run; main queue only.
class WatchSession : public std::enable_shared_from_this<WatchSession> {
 public:
  explicit WatchSession(WatchOptions options) : options_(std::move(options)) {}

  // Loads the current version. Fails only when the service cannot be reached.
  bool load(bool isReload) {
    // The old link goes before the number rises. If its interruption handler was queued with
    // version 1, it runs later, finds version_ at 2 and does nothing.
    client_.reset();  // ends the running version: its link is closed
    ++version_;
    // A fresh view for each load makes the filter texts start again from the first one.
    view_ = std::make_shared<JsonListView>(options_.filters, [] {});
    // The handler holds the session weakly, because the session owns the client and a strong
    // reference could keep both alive. It hops to the main queue, where version_ and client_ are
    // used.
    auto client = connectToExtensionHost(view_, [weak = weak_from_this(), version = version_] {
      DispatchQueue::main().async([weak, version] {
        if (auto self = weak.lock()) self->interrupted(version);
      });
    });
    if (!client) {
      printFailure("run",
                   "cannot reach the extension host: " + client.error().localizedDescription());
      return false;
    }
    client_ = std::move(*client);
    if (isReload) {
      std::fprintf(stderr, "nimbrel run: reloading %s (version %llu)\n", options_.directory.c_str(),
                   static_cast<unsigned long long>(version_));
    }
    client_->loadPackage(options_.directory, [weak = weak_from_this(),
                                              version = version_](Result<ExtensionPackage> loaded) {
      auto self = weak.lock();
      // Only a failure of the version still current is reported; success needs nothing more here.
      if (!self || version != self->version_ || loaded) return;
      printFailure("run", "cannot load '" + self->options_.directory.string() +
                              "': " + loaded.error().localizedDescription() +
                              "; waiting for the next change");
      // With the client gone, a later interruption of this version finds client_ null and prints
      // no second line.
      self->client_.reset();
    });
    return true;
  }

  void end() { client_.reset(); }

 private:
  // Handles a link lost by the current version. Nothing reconnects here: the session stays without
  // a client until the next change calls load.
  void interrupted(std::uint64_t version) {
    if (version != version_ || !client_) return;
    printFailure("run", "Connection interrupted; waiting for the next change");
    client_.reset();
  }

  WatchOptions options_;
  // Zero until the first load makes it 1, so the first reload is announced as version 2.
  std::uint64_t version_ = 0;
  std::shared_ptr<JsonListView> view_;
  std::shared_ptr<XPCExtensionAPIClient> client_;
};

}  // namespace

bool isWatchRun(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--watch") != arguments.end();
}

int runWatchRun(const std::vector<std::string>& arguments) {
  auto parsed = parseWatchOptions(arguments);
  if (!parsed) {
    std::fputs("usage: nimbrel run --watch <package directory> [--json] [--filter TEXT]...\n",
               stderr);
    return 2;
  }
  std::error_code error;
  // Brings the path to the form isPackageFile compares with: "pkg/" under /home/u becomes
  // "/home/u/pkg/", and the step below drops the trailing slash to give "/home/u/pkg". The
  // error_code overloads report failure without throwing, and an empty result fails the directory
  // check.
  parsed->directory = std::filesystem::absolute(parsed->directory, error).lexically_normal();
  if (!parsed->directory.empty() && !parsed->directory.has_filename()) {
    parsed->directory = parsed->directory.parent_path();
  }
  if (!std::filesystem::is_directory(parsed->directory, error)) {
    printFailure("run", "no such package directory: " + parsed->directory.string());
    return 1;
  }

  // Before any thread exists (see handleTerminationSignals).
  handleTerminationSignals([] { stopMain(); });
  routeLogsTo(STDERR_FILENO);

  // Copied before `parsed` is moved into the session, since the watcher and its messages still
  // need the path.
  const std::filesystem::path directory = parsed->directory;
  auto session = std::make_shared<WatchSession>(std::move(*parsed));
  // Editors save in several steps (write, rename, touch): a short latency
  // makes one reload of them.
  FileWatcher watcher({directory.string()}, FileWatcher::sinceNow, 0.1, true,
                      [weak = std::weak_ptr<WatchSession>(session),
                       directory](std::vector<FileWatcherEvent> events) {
                        // One batch of events queues at most one reload, however many of its
                        // events match.
                        const bool changed = std::any_of(
                            events.begin(), events.end(),
                            [&](const auto& event) { return isPackageFile(event, directory); });
                        if (!changed) return;
                        // The session is used on the main queue only, so the watcher's callback
                        // just posts there, and the weak pointer makes the block harmless once the
                        // session is gone.
                        DispatchQueue::main().async([weak] {
                          if (auto self = weak.lock()) self->load(true);
                        });
                      });
  // Started ahead of the first load, so a file saved while that load is under way still leads to a
  // reload.
  watcher.start();
  if (!watcher.hasStarted()) {
    printFailure("run", "cannot watch " + directory.string());
    return 1;
  }
  if (!session->load(false)) return 1;
  dispatchMain();

  // The watcher stops first so that it queues no more reloads, then the link is closed, and the
  // flush pushes out list lines still buffered when output is a pipe.
  watcher.stop();
  session->end();
  std::fflush(stdout);
  return 0;
}

}  // namespace nimbrel::cli

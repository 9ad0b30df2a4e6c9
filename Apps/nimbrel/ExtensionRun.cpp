#include "ExtensionRun.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "BuiltInActions.h"
#include "CommandLogging.h"
#include "DesktopNamespaces.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/DispatchTime.h"
#include "Dispatch/MainQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "Errors/NimbrelError.h"
#include "HostSession.h"
#include "JsonListView.h"
#include "Packaging/InstalledExtensions.h"
#include "Packaging/PackageFiles.h"
#include "PermissionsNotice.h"
#include "RunPreferences.h"
#include "TerminalListView.h"
#include "UsageErrors.h"

namespace nimbrel::cli {

namespace {

using Clock = std::chrono::steady_clock;

// What to do when `target`, which did not load, is a package's manifest
// rather than the package JSON file `nimbrel package` writes; empty for
// any other file.
std::string manifestHint(const std::string& target) {
  const std::filesystem::path path(target);
  if (path.filename() != kPackageManifestFileName) return {};
  const std::string directory = path.has_parent_path() ? path.parent_path().string() : ".";
  return "it is the manifest of a package directory; pass the directory, as in nimbrel run " +
         directory;
}

// The state of one run; touched on the main queue only.
struct RunState : CommandOutcome {
  Clock::time_point started = Clock::now();
  // The service's last "idle": when, and how many callback messages it had
  // received then; cleared by anything the extension shows.
  std::optional<Clock::time_point> idleSince;
  std::int64_t idleCallbacks = 0;
  // While the driver of a headless run waits for something else.
  bool held = false;
  // Whether the driver has been told of the current step's end.
  bool settled = false;
};

// JSON mode ends when the extension is done: the service said it is idle
// (main finished, no call waiting, no timer pending) after it had received
// every filter text handed to it, and nothing happened for the grace time.
// A script input still waiting then fails the run, naming it; otherwise
// `onSettled`, when given, decides what comes next.
void scheduleTick(const std::shared_ptr<RunState>& state, const RunRequest& options,
                  const std::function<std::size_t()>& callbacksDelivered,
                  const std::function<std::optional<ScriptInput>()>& unusedInput = {},
                  const std::function<void()>& onSettled = {}) {
  DispatchQueue::main().asyncAfter(
      DispatchTime::now() + std::chrono::milliseconds(20),
      [state, options, callbacksDelivered, unusedInput, onSettled] {
        if (state->status) return;
        const auto now = Clock::now();
        if (state->held) {
          scheduleTick(state, options, callbacksDelivered, unusedInput, onSettled);
          return;
        }
        if (now - state->started >= options.timeout) {
          state->finish(1, "timed out after " + std::to_string(options.timeout.count() / 1000) +
                               " s; give the extension longer with --timeout SECONDS");
          return;
        }
        const bool filtersTaken =
            state->idleCallbacks >= static_cast<std::int64_t>(callbacksDelivered());
        if (state->idleSince && filtersTaken && now - *state->idleSince >= options.idle) {
          if (auto unused = unusedInput ? unusedInput() : std::nullopt) {
            state->finish(1, "no shown list took the input " + unused->spelled());
            return;
          }
          if (!onSettled) {
            state->finish(0);
            return;
          }
          // Once per step: the driver's next `play` makes the next one.
          if (!state->settled) {
            state->settled = true;
            onSettled();
            if (state->status) return;
          }
        }
        scheduleTick(state, options, callbacksDelivered, unusedInput, onSettled);
      });
}

// The control of a headless run handed to its driver.
class HeadlessControl final : public RunControl {
 public:
  HeadlessControl(std::shared_ptr<RunState> state, std::shared_ptr<JsonListView> view)
      : state_(std::move(state)), view_(std::move(view)) {}

  List shownList() const override { return view_->shownList(); }
  void play(ScriptInput input) override {
    if (state_->status) return;
    state_->held = false;
    state_->settled = false;
    state_->started = Clock::now();
    view_->play(std::move(input));
  }
  void hold() override { state_->held = true; }
  void finish(int status, std::string message) override {
    state_->finish(status, std::move(message));
  }

 private:
  std::shared_ptr<RunState> state_;
  std::shared_ptr<JsonListView> view_;
};

std::string unusableHint(const InstalledExtension& extension) {
  return "the installed extension " + inQuotes(extension.name) +
         " cannot run: " + extension.problem + "; see `nimbrel list`";
}

}  // namespace

Result<RunTarget> resolveRunTarget(const std::string& target, TargetOrder order) {
  std::error_code ignored;
  const bool isName = target.find('/') == std::string::npos;
  const bool pathsFirst = order == TargetOrder::pathsFirst;
  auto asPath = [&]() -> RunTarget {
    RunTarget found{RunTarget::Kind::path, target, std::nullopt};
    if (std::filesystem::is_directory(target, ignored)) found.packageDirectory = target;
    return found;
  };
  if ((pathsFirst || !isName) && std::filesystem::exists(target, ignored)) return asPath();
  if (isName) {
    auto store = InstalledExtensions::ofUser();
    if (store) {
      auto installed = store->find(target);
      if (!installed) return installed.error();
      if (*installed) {
        if (!(*installed)->usable()) return NimbrelError(unusableHint(**installed));
        const std::string directory = (*installed)->directory.string();
        return RunTarget{RunTarget::Kind::installed, directory, directory};
      }
    }
    return RunTarget{RunTarget::Kind::example, target, std::nullopt};
  }
  return NimbrelError("no such package directory or file: " + target +
                      "; give an installed extension (see `nimbrel list`), an example (see "
                      "`nimbrel examples`) or an existing path");
}

int runExtension(const RunRequest& options) {
  const bool interactive =
      !options.json && !options.onSettled && isatty(STDOUT_FILENO) && isatty(STDIN_FILENO);

  // Before any thread exists: signals become main-queue blocks, and records
  // stay off standard output (and off the screen of the interactive view).
  auto state = std::make_shared<RunState>();
  handleTerminationSignals([state] { state->finish(0); });
  if (interactive) TerminalListView::prepareProcess();
  routeCommandLogs(/*screenInUse=*/interactive && isatty(STDERR_FILENO));

  auto target = resolveRunTarget(options.target, options.order);
  if (!target) {
    printFailure(options.command, target.error().localizedDescription());
    return 1;
  }
  // A malformed "permissions" key stops the run before the extension starts.
  auto permissions = permissionsOfRunTarget(*target);
  if (!permissions) {
    printFailure(options.command, "cannot start " + inQuotes(options.target) + ": " +
                                      permissions.error().localizedDescription());
    return 1;
  }
  showPermissionsOnFirstRun(options.target, *permissions);
  auto builtInAction = [packageDirectory = target->packageDirectory](const ItemAction& action) {
    return performBuiltInAction(action, packageDirectory);
  };

  // Before the service is reached: a package whose preferences are
  // malformed or missing never starts.
  std::vector<PreferenceDeclaration> preferences;
  if (target->packageDirectory) {
    // A signal's block waits on the main queue, which nothing serves yet.
    auto prepared = prepareRunPreferences(*target->packageDirectory, interactive, [state] {
      drainMainQueue();
      return state->status.has_value();
    });
    if (!prepared && state->status) return *state->status;
    if (!prepared) {
      printFailure(options.command, "cannot start " + inQuotes(options.target) + ": " +
                                        prepared.error().localizedDescription());
      return 1;
    }
    preferences = std::move(*prepared);
  }

  std::shared_ptr<NimbrelExtensionView> view;
  std::shared_ptr<TerminalListView> terminalView;
  std::shared_ptr<JsonListView> jsonView;
  if (interactive) {
    terminalView = std::make_shared<TerminalListView>(
        [state](int status, std::string message) { state->finish(status, std::move(message)); });
    // After an action the run ends once the extension has handled it, as a
    // JSON run ends; the timeout counts from the choice.
    terminalView->setOnActionSent([state, options](std::size_t sent) {
      state->started = Clock::now();
      scheduleTick(state, options, [sent] { return sent; });
    });
    terminalView->setBuiltInAction(builtInAction);
    if (options.query) terminalView->setFilterText(*options.query);
    view = terminalView;
  } else {
    std::vector<ScriptInput> inputs = options.inputs;
    if (options.query) {
      inputs.insert(inputs.begin(), {ScriptInput::Kind::filter, *options.query, {}});
    }
    jsonView =
        std::make_shared<JsonListView>(std::move(inputs), [state] { state->idleSince.reset(); });
    jsonView->setBuiltInAction(builtInAction);
    jsonView->setPrintsLists(options.printLists);
    jsonView->setOnFailure([state](std::string message) { state->finish(1, std::move(message)); });
    view = jsonView;
  }

  // A failure of the extension ends the run with status 1 and its text;
  // console output goes to standard error unless the terminal view holds
  // the screen (an interactive run keeps it in its log file).
  auto printsConsole = std::make_shared<std::atomic<bool>>(!interactive);
  auto onExtensionEvent = [state, printsConsole](const NimbrelAPI::ExtensionEvent& event) {
    if (event.kind == NimbrelAPI::ExtensionEvent::Kind::failed) {
      DispatchQueue::main().async(
          [state, message = event.message] { state->finish(1, "extension failed: " + message); });
    } else if (event.kind == NimbrelAPI::ExtensionEvent::Kind::idle) {
      DispatchQueue::main().async([state, callbacks = event.callbacks] {
        state->idleSince = Clock::now();
        state->idleCallbacks = callbacks;
      });
    } else if (printsConsole->load()) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", event.message.c_str());
    }
  };
  auto client = connectToExtensionHost(
      view,
      [state] {
        DispatchQueue::main().async(
            [state] { state->finish(1, "Connection interrupted: " + serviceStoppedHint()); });
      },
      onExtensionEvent, *permissions,
      [terminalView](const Notice& notice) {
        if (terminalView) {
          terminalView->showNotice(noticeLine(notice));
          return;
        }
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", noticeLine(notice).c_str());
      });
  if (!client) {
    printFailure(options.command,
                 "cannot reach the extension host: " + client.error().localizedDescription() +
                     "; " + serviceLogHint());
    return 1;
  }
  (*client)->nimbrelAPI()->runningExtension()->setPreferences(std::move(preferences));

  // On a terminal, a package with a user interface gets the interactive
  // view; one without runs main, prints its lists and console output as
  // lines, and ends when it is done, as a JSON run does.
  auto onLoaded = [state, options, terminalView, printsConsole](Result<ExtensionPackage> loaded) {
    if (!loaded) {
      const std::string hint = manifestHint(options.target);
      state->finish(1, "cannot load " + inQuotes(options.target) + ": " +
                           (hint.empty() ? loaded.error().localizedDescription() : hint));
      return;
    }
    if (!terminalView) return;
    if (loaded->manifest.hasUserInterface) {
      terminalView->start();  // the user ends an interactive run
      return;
    }
    printsConsole->store(true);
    terminalView->printLines();
    scheduleTick(state, options, [] { return std::size_t{0}; });
  };
  if (target->kind == RunTarget::Kind::example) {
    (*client)->loadExamplePackageWithResult(
        target->location, [state, onLoaded, name = target->location](Result<ExtensionPackage> r) {
          if (!r) {
            state->finish(1, "no installed extension, example package or package file named " +
                                 inQuotes(name) +
                                 "; `nimbrel list` and `nimbrel examples` list them");
            return;
          }
          onLoaded(std::move(r));
        });
  } else {
    (*client)->loadPackage(target->location, onLoaded);
  }

  std::shared_ptr<HeadlessControl> control;
  if (!terminalView) {
    std::function<void()> onSettled;
    if (options.onSettled) {
      control = std::make_shared<HeadlessControl>(state, jsonView);
      onSettled = [control, driver = options.onSettled] { driver(control); };
    }
    scheduleTick(
        state, options, [jsonView] { return jsonView->filtersDelivered(); },
        [jsonView] { return jsonView->firstPendingInput(); }, onSettled);
  }
  dispatchMain();

  if (terminalView) terminalView->stop();
  client->reset();
  if (!state->failure.empty()) printFailure(options.command, state->failure);
  std::fflush(stdout);
  return state->status.value_or(1);
}

}  // namespace nimbrel::cli

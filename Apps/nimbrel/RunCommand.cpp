#include "RunCommand.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "BuiltInActions.h"
#include "CommandLogging.h"
#include "DesktopNamespaces.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/DispatchTime.h"
#include "Dispatch/MainQueue.h"
#include "GlobalOptions.h"
#include "HostSession.h"
#include "JsonListView.h"
#include "Packaging/PackageFiles.h"
#include "RunPreferences.h"
#include "RunWatch.h"
#include "ScriptInput.h"
#include "TerminalListView.h"
#include "UsageErrors.h"

namespace nimbrel::cli {

namespace {

using Clock = std::chrono::steady_clock;

struct RunOptions {
  std::string target;
  bool json = false;
  // --filter, --choose and --input steps in the order given.
  std::vector<ScriptInput> inputs;
  // The second positional argument: the first filter text.
  std::optional<std::string> query;
  // The service says "idle" only once nothing is left to run (main done, no
  // call unanswered, no timer pending), so no grace is needed by default.
  std::chrono::milliseconds idle{0};
  std::chrono::milliseconds timeout{30'000};
};

}  // namespace

void printRunUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel run <example | package directory | package JSON file> [QUERY]\n"
      "                   [--json] [--input STEP]... [--filter TEXT]... [--choose ID]\n"
      "                   [--idle-ms N] [--timeout SECONDS] [-v]\n"
      "       nimbrel run --watch DIRECTORY [--json] [--filter TEXT]... [-v]\n"
      "\n"
      "Runs an extension package in the extension host (started on demand) and shows\n"
      "its lists: on a terminal in an interactive view (type to filter, Up and Down\n"
      "to move, Enter to choose, Tab for an item's actions, Esc to quit), otherwise as\n"
      "one JSON line per list. QUERY is typed into the first filter. A package without\n"
      "a user interface prints its lists as lines and ends. `nimbrel examples` lists\n"
      "the examples.\n"
      "\n"
      "options:\n"
      "  --json             print each list as one JSON line, even on a terminal; the\n"
      "                     run ends once the extension is done\n"
      "  --input STEP       one scripted step, played in order against the shown lists:\n"
      "                     filter:TEXT types TEXT, choose:ID runs the default action of\n"
      "                     the item ID, action:ID/ACTION runs its action ACTION; an\n"
      "                     unknown id or action ends the run with status 1\n"
      "  --filter TEXT      the same as --input filter:TEXT\n"
      "  --choose ID        the same as --input choose:ID\n"
      "  --idle-ms N        after the extension is done, wait N more milliseconds\n"
      "                     for anything it still shows (default 0)\n"
      "  --timeout SECONDS  give up with status 1 after this many seconds (default 30)\n"
      "  --watch DIRECTORY  run the package in DIRECTORY and load it again whenever its\n"
      "                     package.json or index.js changes, until interrupted\n"
      "  -v, --verbose      show this command's log records on standard error\n"
      "\n"
      "examples:\n"
      "  nimbrel run list\n"
      "  nimbrel run list sour\n"
      "  nimbrel run list --json --filter sour --choose lemon\n"
      "  nimbrel run ./notes --json --input filter:groc --input action:groceries/archive\n"
      "  nimbrel run --watch ./my-extension\n",
      stream);
}

namespace {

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

int runUsageError(const std::string& problem) { return usageError("run", problem, printRunUsage); }

// Reads the arguments into `options`; on a wrong usage, returns the problem.
std::optional<std::string> parseRunOptions(const std::vector<std::string>& arguments,
                                           RunOptions& options) {
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    const bool hasValue = index + 1 < arguments.size();
    const auto missingValue = [&](const char* what) { return argument + " needs " + what; };
    if (argument == "--json") {
      options.json = true;
    } else if (isVerboseOption(argument)) {
      requestVerboseLogs();
    } else if (argument == "--filter") {
      if (!hasValue) return missingValue("the text to filter by after it, as in --filter sour");
      options.inputs.push_back({ScriptInput::Kind::filter, arguments[++index], {}});
    } else if (argument == "--choose") {
      if (!hasValue) return missingValue("the id of an item after it, as in --choose lemon");
      options.inputs.push_back({ScriptInput::Kind::choose, arguments[++index], {}});
    } else if (argument == "--input") {
      if (!hasValue) return missingValue("a step after it, as in --input filter:sour");
      const std::string& text = arguments[++index];
      auto input = ScriptInput::parse(text);
      if (!input) {
        return "--input needs filter:TEXT, choose:ID or action:ID/ACTION, got " + inQuotes(text);
      }
      options.inputs.push_back(std::move(*input));
    } else if (argument == "--idle-ms") {
      if (!hasValue) return missingValue("a number of milliseconds after it, as in --idle-ms 300");
      const std::string& text = arguments[++index];
      auto value = parseWholeNumber(text);
      if (!value) return "--idle-ms needs a whole number of milliseconds, got " + inQuotes(text);
      options.idle = std::chrono::milliseconds(*value);
    } else if (argument == "--timeout") {
      if (!hasValue) return missingValue("a number of seconds after it, as in --timeout 60");
      const std::string& text = arguments[++index];
      auto value = parseWholeNumber(text);
      if (!value) return "--timeout needs a number of seconds, got " + inQuotes(text);
      if (*value == 0) return "--timeout needs at least 1 second, got " + inQuotes(text);
      options.timeout = std::chrono::seconds(*value);
    } else if (argument.starts_with("-")) {
      return "unknown option " + inQuotes(argument);
    } else if (options.query) {
      return "one package and one query at a time: got " + inQuotes(options.target) + ", " +
             inQuotes(*options.query) + " and then " + inQuotes(argument);
    } else if (!options.target.empty()) {
      options.query = argument;
    } else {
      options.target = argument;
    }
  }
  if (options.target.empty()) {
    return "which package? Give an example name (see `nimbrel examples`), a package "
           "directory or a package JSON file";
  }
  return std::nullopt;
}

// The state of one run; touched on the main queue only.
struct RunState {
  Clock::time_point started = Clock::now();
  // The service's last "idle": when, and how many callback messages it had
  // received then; cleared by anything the extension shows.
  std::optional<Clock::time_point> idleSince;
  std::int64_t idleCallbacks = 0;
  std::optional<int> status;
  std::string failure;

  void finish(int exitStatus, std::string message = {}) {
    if (status) return;
    status = exitStatus;
    failure = std::move(message);
    stopMain();
  }
};

// JSON mode ends when the extension is done: the service said it is idle
// (main finished, no call waiting, no timer pending) after it had received
// every filter text handed to it, and nothing happened for the grace time.
// A script input still waiting then fails the run, naming it.
void scheduleTick(const std::shared_ptr<RunState>& state, const RunOptions& options,
                  const std::function<std::size_t()>& callbacksDelivered,
                  const std::function<std::optional<ScriptInput>()>& unusedInput = {}) {
  DispatchQueue::main().asyncAfter(
      DispatchTime::now() + std::chrono::milliseconds(20),
      [state, options, callbacksDelivered, unusedInput] {
        if (state->status) return;
        const auto now = Clock::now();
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
          state->finish(0);
          return;
        }
        scheduleTick(state, options, callbacksDelivered, unusedInput);
      });
}

}  // namespace

int runRunCommand(const std::vector<std::string>& arguments) {
  if (isWatchRun(arguments)) return runWatchRun(arguments);
  RunOptions parsed;
  if (auto problem = parseRunOptions(arguments, parsed)) return runUsageError(*problem);
  const RunOptions options = std::move(parsed);
  const bool interactive = !options.json && isatty(STDOUT_FILENO) && isatty(STDIN_FILENO);

  // Before any thread exists: signals become main-queue blocks, and records
  // stay off standard output (and off the screen of the interactive view).
  auto state = std::make_shared<RunState>();
  handleTerminationSignals([state] { state->finish(0); });
  if (interactive) TerminalListView::prepareProcess();
  routeCommandLogs(/*screenInUse=*/interactive && isatty(STDERR_FILENO));

  std::error_code ignored;
  std::optional<std::string> packageDirectory;
  if (std::filesystem::is_directory(options.target, ignored)) packageDirectory = options.target;
  auto builtInAction = [packageDirectory](const ItemAction& action) {
    return performBuiltInAction(action, packageDirectory);
  };

  // Before the service is reached: a package whose preferences are
  // malformed or missing never starts.
  std::vector<PreferenceDeclaration> preferences;
  if (packageDirectory) {
    auto prepared = prepareRunPreferences(*packageDirectory, interactive);
    if (!prepared) {
      printFailure("run", "cannot start " + inQuotes(options.target) + ": " +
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
      onExtensionEvent,
      [terminalView](const Notice& notice) {
        if (terminalView) {
          terminalView->showNotice(noticeLine(notice));
          return;
        }
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", noticeLine(notice).c_str());
      });
  if (!client) {
    printFailure("run", "cannot reach the extension host: " +
                            client.error().localizedDescription() + "; " + serviceLogHint());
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
  if (std::filesystem::exists(options.target, ignored)) {
    (*client)->loadPackage(options.target, onLoaded);
  } else if (options.target.find('/') == std::string::npos) {
    (*client)->loadExamplePackageWithResult(
        options.target, [state, onLoaded, target = options.target](Result<ExtensionPackage> r) {
          if (!r) {
            state->finish(1, "no example package or package file named " + inQuotes(target) +
                                 "; `nimbrel examples` lists the examples");
            return;
          }
          onLoaded(std::move(r));
        });
  } else {
    printFailure("run", "no such package directory or file: " + options.target +
                            "; give an example name (see `nimbrel examples`) or an existing path");
    return 1;
  }

  if (!terminalView) {
    scheduleTick(
        state, options, [jsonView] { return jsonView->filtersDelivered(); },
        [jsonView] { return jsonView->firstPendingInput(); });
  }
  dispatchMain();

  if (terminalView) terminalView->stop();
  client->reset();
  if (!state->failure.empty()) printFailure("run", state->failure);
  std::fflush(stdout);
  return state->status.value_or(1);
}

}  // namespace nimbrel::cli

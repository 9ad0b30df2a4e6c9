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
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/DispatchTime.h"
#include "Dispatch/MainQueue.h"
#include "HostSession.h"
#include "JsonListView.h"
#include "Link/LinkDiagnostics.h"
#include "Logging/ConsoleOutput.h"
#include "RunWatch.h"
#include "ScriptInput.h"
#include "TerminalListView.h"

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
      "                   [--json] [--input filter:TEXT | choose:ID | action:ID/ACTION]...\n"
      "                   [--filter TEXT]... [--choose ID] [--idle-ms N] [--timeout SECONDS]\n"
      "       nimbrel run --watch <package directory> [--json] [--filter TEXT]...\n",
      stream);
}

namespace {

std::optional<long> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < 0) return std::nullopt;
  return value;
}

std::optional<RunOptions> parseRunOptions(const std::vector<std::string>& arguments) {
  RunOptions options;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    const bool hasValue = index + 1 < arguments.size();
    if (argument == "--json") {
      options.json = true;
    } else if (argument == "--filter" && hasValue) {
      options.inputs.push_back({ScriptInput::Kind::filter, arguments[++index], {}});
    } else if (argument == "--choose" && hasValue) {
      options.inputs.push_back({ScriptInput::Kind::choose, arguments[++index], {}});
    } else if (argument == "--input" && hasValue) {
      auto input = ScriptInput::parse(arguments[++index]);
      if (!input) return std::nullopt;
      options.inputs.push_back(std::move(*input));
    } else if (argument == "--idle-ms" && hasValue) {
      auto value = parseNumber(arguments[++index]);
      if (!value) return std::nullopt;
      options.idle = std::chrono::milliseconds(*value);
    } else if (argument == "--timeout" && hasValue) {
      auto value = parseNumber(arguments[++index]);
      if (!value) return std::nullopt;
      options.timeout = std::chrono::seconds(*value);
    } else if (argument.starts_with("-") || options.query) {
      return std::nullopt;
    } else if (!options.target.empty()) {
      options.query = argument;
    } else {
      options.target = argument;
    }
  }
  if (options.target.empty()) return std::nullopt;
  return options;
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
          state->finish(1,
                        "timed out after " + std::to_string(options.timeout.count() / 1000) + " s");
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
  auto parsed = parseRunOptions(arguments);
  if (!parsed) {
    printRunUsage(stderr);
    return 2;
  }
  const RunOptions options = std::move(*parsed);
  const bool interactive = !options.json && isatty(STDOUT_FILENO) && isatty(STDIN_FILENO);

  // Before any thread exists: signals become main-queue blocks, and records
  // stay off standard output (and off the screen of the interactive view).
  auto state = std::make_shared<RunState>();
  handleTerminationSignals([state] { state->finish(0); });
  std::optional<std::string> logFile;
  if (interactive) TerminalListView::prepareProcess();
  if (interactive && isatty(STDERR_FILENO)) {
    logFile = interactiveLogFilePath();
    const int logFd = openLogFile(*logFile);
    routeLogsTo(logFd);
    setLinkDiagnosticsHandler([logFd](const LinkDiagnostic& record) {
      ConsoleOutput(logFd).write(record.line() + "\n");
    });
  } else {
    routeLogsTo(STDERR_FILENO);
  }

  std::error_code ignored;
  std::optional<std::string> packageDirectory;
  if (std::filesystem::is_directory(options.target, ignored)) packageDirectory = options.target;
  auto builtInAction = [packageDirectory](const ItemAction& action) {
    return performBuiltInAction(action, packageDirectory);
  };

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
  // console output goes to standard error (an interactive run keeps it in
  // its log file, off the screen).
  // Console output reaches standard error unless the terminal view holds the screen.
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
        DispatchQueue::main().async([state] { state->finish(1, "Connection interrupted"); });
      },
      onExtensionEvent);
  if (!client) {
    printFailure("run",
                 "cannot reach the extension host: " + client.error().localizedDescription());
    return 1;
  }

  // On a terminal, a package with a user interface gets the interactive
  // view; one without runs main, prints its lists and console output as
  // lines, and ends when it is done, as a JSON run does.
  auto onLoaded = [state, options, terminalView, printsConsole](Result<ExtensionPackage> loaded) {
    if (!loaded) {
      state->finish(
          1, "cannot load '" + options.target + "': " + loaded.error().localizedDescription());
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
            state->finish(1, "no example package or package file named '" + target + "'");
            return;
          }
          onLoaded(std::move(r));
        });
  } else {
    printFailure("run", "no such package directory or file: " + options.target);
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

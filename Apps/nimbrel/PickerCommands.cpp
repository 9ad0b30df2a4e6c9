/*
 * Lets list pickers drive an extension, in two ways. rofi starts this program anew for each step,
 * so runRofiCommand handles one call, described by arguments and environment, and then ends.
 * runPickCommand starts the picker itself and keeps a single session through as many openings as
 * it takes. Both fill a RunRequest whose onSettled callback looks at the list and either finishes
 * the run or plays another input, after which the callback is reached again; the shared `chosen`
 * flag tells it that the choice has been played and the run can end.
 */
#include "PickerCommands.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "Dispatch/DispatchQueue.h"
#include "ExtensionRun.h"
#include "GlobalOptions.h"
#include "Packaging/InstalledExtensions.h"
#include "PickerRows.h"
#include "Process/ProcessRunner.h"
#include "UsageErrors.h"

namespace nimbrel::cli {

void printRofiUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel rofi <extension> [ENTRY]\n"
      "\n"
      "Speaks rofi's script mode, so an extension's list shows in rofi and choosing an\n"
      "entry runs the item's default action. rofi runs it: first without ENTRY for\n"
      "the rows, then with the chosen entry (ROFI_RETV=1, the item's id in ROFI_INFO)\n"
      "or the text typed (ROFI_RETV=2, typed into the extension's filter). Custom\n"
      "key N of rofi (kb-custom-N) runs the chosen item's action N+1. The\n"
      "extension is an installed extension or an example by name, or a package path\n"
      "with a \"/\" in it.\n"
      "\n"
      "options:\n"
      "  --timeout SECONDS  give up with status 1 after this many seconds (default 30)\n"
      "\n"
      "example:\n"
      "  rofi -modi 'fruit:nimbrel rofi list' -show fruit\n",
      stream);
}

void printPickUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel pick <extension> --with COMMAND [QUERY] [--timeout SECONDS]\n"
      "\n"
      "Shows an extension's list in any dmenu-style picker: its rows, one line each,\n"
      "go to the standard input of COMMAND, and the default action of the item whose\n"
      "line COMMAND prints runs in the same session. A line that is no row is typed\n"
      "into the extension's filter and the picker opens again with the new rows. The\n"
      "picker printing nothing (cancelled) ends with status 1. COMMAND runs without a\n"
      "shell, split into words as a shell would, unless it uses pipes, redirections,\n"
      "variables or other shell syntax: then through /bin/sh. QUERY is typed into the\n"
      "filter first.\n"
      "\n"
      "options:\n"
      "  --with COMMAND     the picker's command line, as in the examples below\n"
      "  --timeout SECONDS  give up with status 1 after this many seconds of the\n"
      "                     extension's work (the picker's time does not count)\n"
      "\n"
      "examples:\n"
      "  nimbrel pick list --with 'rofi -dmenu -i -p fruit'\n"
      "  nimbrel pick list sour --with 'bemenu -l 10'\n"
      "  nimbrel pick list --with 'fuzzel --dmenu'\n",
      stream);
}

namespace {

// Reads --timeout from `arguments` at `index`; a problem, or nothing.
std::optional<std::string> readTimeout(const std::vector<std::string>& arguments,
                                       std::size_t& index, std::chrono::milliseconds& timeout) {
  // On success `index` is left on the value, so the caller's ++index steps past it. "--timeout 60"
  // sets 60000 milliseconds; on a problem `timeout` keeps its former value.
  if (index + 1 == arguments.size()) {
    return "--timeout needs a number of seconds after it, as in --timeout 60";
  }
  const std::string& text = arguments[++index];
  auto value = parseWholeNumber(text);
  if (!value || *value == 0) return "--timeout needs a number of seconds, got " + inQuotes(text);
  timeout = std::chrono::seconds(*value);
  return std::nullopt;
}

// What rofi shows as the prompt: the installed extension's title, else its
// name as given.
std::string promptFor(const std::string& target) {
  if (auto store = InstalledExtensions::ofUser()) {
    // Two questions in one: whether the lookup worked, and whether it found an extension. A no to
    // either falls through to the name as given.
    if (auto found = store->find(target); found && *found) {
      return (*found)->listing.titleOr((*found)->name);
    }
  }
  return target;
}

// A target that does not resolve gives no directory instead of an error, and the rows are then
// made without one.
std::optional<std::string> packageDirectoryOf(const std::string& target) {
  auto resolved = resolveRunTarget(target, TargetOrder::namesFirst);
  return resolved ? resolved->packageDirectory : std::nullopt;
}

const char* environmentValue(const char* name) { return std::getenv(name); }

}  // namespace

int runRofiCommand(const std::vector<std::string>& arguments) {
  RunRequest request;
  request.command = "rofi";
  request.order = TargetOrder::namesFirst;
  // rofi reads standard output as rows, so the callback below writes the list in rofi's form
  // instead.
  request.printLists = false;
  std::vector<std::string> entries;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument == "--timeout") {
      if (auto problem = readTimeout(arguments, index, request.timeout)) {
        return usageError("rofi", *problem, printRofiUsage);
      }
    } else if (isVerboseOption(argument)) {
      requestVerboseLogs();
    } else if (request.target.empty()) {
      request.target = argument;
    } else {
      // rofi's entry may start with "-": it is taken as it comes.
      entries.push_back(argument);
    }
  }
  if (request.target.empty()) {
    return usageError("rofi", "which extension? Give its name, as in nimbrel rofi list",
                      printRofiUsage);
  }
  if (entries.size() > 1) {
    return usageError("rofi", "rofi passes one entry at a time, got " + inQuotes(entries[1]),
                      printRofiUsage);
  }
  const RofiCall call = RofiCall::fromEnvironment(entries, environmentValue);
  std::optional<std::string> data = call.data;
  // Each call is a new process, so the filter text of earlier calls has to come back in call.data.
  // Newly typed text replaces it.
  if (call.kind == RofiCall::Kind::customText) data = call.argument;
  // Typing the filter again before the callback looks at the list matters for a chosen entry too:
  // it is then searched for in the list as it was filtered.
  if (data) request.inputs.push_back({ScriptInput::Kind::filter, *data, {}});

  const std::string prompt = promptFor(request.target);
  const auto packageDirectory = packageDirectoryOf(request.target);
  // The flag must outlast one run of the callback and be the same in every copy of it, hence the
  // shared pointer.
  auto chosen = std::make_shared<bool>(false);
  request.onSettled = [call, data, prompt, packageDirectory,
                       chosen](const std::shared_ptr<RunControl>& control) {
    // Any call that is not a choice ends here: it prints the rows, with `data` handed to rofiRows
    // along with them, and finishes.
    if (call.kind != RofiCall::Kind::choose) {
      const std::string rows = rofiRows(control->shownList(), prompt, data, packageDirectory);
      // Written by length, since rofi's format sets off row options with a NUL byte, at which a
      // "%s" would stop.
      std::fwrite(rows.data(), 1, rows.size(), stdout);
      control->finish(0);
      return;
    }
    // Second time round: the chosen action has been played and the list has settled again.
    if (*chosen) {
      control->finish(0);
      return;
    }
    // The id rofi hands back; by the entry's text when rofi gives no info.
    const List list = control->shownList();
    // Will point into the local `list`, so it is good for this run of the callback and must not be
    // kept beyond it.
    const ListItem* item = nullptr;
    for (const ListItem& candidate : list.items) {
      // With titles the first match wins, so of two items with the same title the later one can be
      // reached by its id alone.
      if (call.info.empty() ? candidate.title == call.argument : candidate.id == call.info) {
        item = &candidate;
        break;
      }
    }
    // The list was built afresh for this call, and an item shown by the previous one may have gone
    // since.
    if (item == nullptr) {
      control->finish(1, "the chosen entry " +
                             inQuotes(call.info.empty() ? call.argument : call.info) +
                             " is no item of the list any more; open the list again");
      return;
    }
    *chosen = true;
    // Action 0 is the plain choice, left to the extension's own handling of it.
    if (call.action == 0) {
      control->play({ScriptInput::Kind::choose, item->id, {}});
      return;
    }
    // The number is used directly as an index: custom key 1 takes actions[1], the second action.
    // An item with two actions therefore accepts key 1 and refuses key 2.
    if (call.action >= item->actions.size()) {
      control->finish(1, "the item " + inQuotes(item->id) + " has no action for custom key " +
                             std::to_string(call.action) + " (it has " +
                             std::to_string(item->actions.size()) + " actions)");
      return;
    }
    control->play({ScriptInput::Kind::action, item->id, item->actions[call.action].id});
  };
  return runExtension(request);
}

int runPickCommand(const std::vector<std::string>& arguments) {
  RunRequest request;
  request.command = "pick";
  request.order = TargetOrder::namesFirst;
  request.printLists = false;
  std::optional<std::string> command;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    auto wrong = [](const std::string& problem) {
      return usageError("pick", problem, printPickUsage);
    };
    if (argument == "--with") {
      if (index + 1 == arguments.size()) {
        return wrong("--with needs the picker's command after it, as in --with 'rofi -dmenu'");
      }
      // A second --with replaces the first.
      command = arguments[++index];
    } else if (argument == "--timeout") {
      if (auto problem = readTimeout(arguments, index, request.timeout)) return wrong(*problem);
    } else if (isVerboseOption(argument)) {
      requestVerboseLogs();
    } else if (argument.starts_with("-")) {
      // Unlike in the rofi command, a word starting with "-" is refused here, so a query cannot
      // begin with one.
      return wrong("unknown option " + inQuotes(argument));
    } else if (request.target.empty()) {
      request.target = argument;
    } else if (!request.query) {
      // The second plain word is the query. Even an empty one counts as given, so a third word is
      // an error.
      request.query = argument;
    } else {
      return wrong("one extension and one query at a time: got " + inQuotes(*request.query) +
                   " and then " + inQuotes(argument));
    }
  }
  if (request.target.empty()) {
    return usageError("pick",
                      "which extension? Give its name, as in nimbrel pick list --with dmenu",
                      printPickUsage);
  }
  if (!command) {
    return usageError("pick", "which picker? Give its command, as in --with 'rofi -dmenu'",
                      printPickUsage);
  }
  // The command line is taken apart before the extension runs, so unbalanced quotes are reported
  // as a usage error at once.
  auto launch = pickerLaunch(*command);
  if (!launch) {
    return usageError("pick",
                      "--with needs a command with balanced quotes, got " + inQuotes(*command),
                      printPickUsage);
  }
  // The picker's answer is what it prints, so its output has to be captured; its error messages go
  // straight through to the person.
  launch->output = OutputMode::capture;
  launch->errors = OutputMode::inherit;

  auto chosen = std::make_shared<bool>(false);
  request.onSettled = [launch = *launch, chosen,
                       spelled = *command](const std::shared_ptr<RunControl>& control) {
    if (*chosen) {
      control->finish(0);
      return;
    }
    const List list = control->shownList();
    // This also ends a session in which the text typed into the filter left no rows.
    if (list.items.empty()) {
      control->finish(1, "the extension shows no items to pick from");
      return;
    }
    // Line i stands for list.items[i]. Both are captured together below, so an index found in the
    // lines fits this list even if the extension changes its list while the picker is open.
    const std::vector<std::string> lines = pickerLines(list);
    // A fresh copy for each opening, because every round puts its own rows into the input.
    ProcessLaunch run = launch;
    run.input.emplace();
    for (const std::string& line : lines) run.input->append(line).append("\n");
    // A person is at the picker: the run waits without a time-out, and the
    // picker runs off the main queue, which keeps serving the link.
    control->hold();
    // The detached thread owns copies of all it needs, as this callback returns while the picker
    // is still open. It does nothing with `control` itself; the result goes back to the main
    // queue, where the run is finished or continued.
    std::thread([control, run = std::move(run), lines, list, chosen, spelled] {
      auto result = ProcessRunner::system().run(run);
      DispatchQueue::main().async(
          [control, result = std::move(result), lines, list, chosen, spelled]() {
            if (!result) {
              control->finish(1, "cannot run the picker " + inQuotes(spelled) + ": " +
                                     result.error().localizedDescription());
              return;
            }
            // The exit status is not looked at: a cancelled picker shows by printing nothing, and
            // a signal is the one kind of ending reported as such.
            if (result->signal) {
              control->finish(1, "the picker " + inQuotes(spelled) + " ended by " +
                                     result->terminationDescription());
              return;
            }
            std::string printed = result->output;
            // Keeps the first line without its newline: "apple\npear\n" becomes "apple", so a
            // picker that allows several choices has its first one used.
            if (const auto end = printed.find('\n'); end != std::string::npos) printed.resize(end);
            if (printed.empty()) {
              control->finish(1);  // cancelled: nothing to say
              return;
            }
            // The flag is set before the choice is played, so the callback finds it set when the
            // list settles again and ends with status 0.
            if (auto index = chosenLine(lines, printed)) {
              *chosen = true;
              control->play({ScriptInput::Kind::choose, list.items[*index].id, {}});
              return;
            }
            // The flag stays false here, so once the filtered list settles the callback opens the
            // picker again with the new rows.
            control->play({ScriptInput::Kind::filter, printed, {}});
          });
    }).detach();
  };
  return runExtension(request);
}

}  // namespace nimbrel::cli

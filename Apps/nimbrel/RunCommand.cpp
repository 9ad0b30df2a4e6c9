/*
 * Turns the command line of a run into a RunRequest and hands it to runExtension, whose result
 * becomes the exit status. A command line that contains --watch is passed on unparsed to
 * runWatchRun, which has its own rules. Otherwise parseRunOptions fills a RunOptions from left to
 * right and stops at the first problem, which is printed with the usage text before anything is
 * started. The scripted steps keep their command-line order, whichever option gave them.
 */
#include "RunCommand.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "CommandLogging.h"
#include "ExtensionRun.h"
#include "GlobalOptions.h"
#include "RunWatch.h"
#include "ScriptInput.h"
#include "UsageErrors.h"

namespace nimbrel::cli {

namespace {

// The arguments of `nimbrel run`.
struct RunOptions {
  // Empty means that no package was given yet; the parser relies on this to tell the first
  // positional argument from the second.
  std::string target;
  bool json = false;
  // --filter, --choose and --input steps in the order given.
  std::vector<ScriptInput> inputs;
  // The second positional argument: the first filter text.
  std::optional<std::string> query;
  // The service says "idle" only once nothing is left to run (main done, no
  // call unanswered, no timer pending), so no grace is needed by default.
  std::chrono::milliseconds idle{0};
  // Held in milliseconds although --timeout takes seconds: --timeout 60 stores 60000.
  std::chrono::milliseconds timeout{30'000};
};

}  // namespace

// The defaults quoted here, 0 milliseconds of idle time and 30 seconds of timeout, repeat the
// initial values in RunOptions and must change with them. The options listed should match what
// parseRunOptions and the watch parser accept.
void printRunUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel run <extension | example | package directory | package JSON file>\n"
      "                   [QUERY] [--json] [--input STEP]... [--filter TEXT]... [--choose ID]\n"
      "                   [--idle-ms N] [--timeout SECONDS] [-v]\n"
      "       nimbrel run --watch DIRECTORY [--json] [--filter TEXT]... [-v]\n"
      "\n"
      "Runs an extension package in the extension host (started on demand) and shows\n"
      "its lists: on a terminal in an interactive view (type to filter, Up and Down\n"
      "to move, Enter to choose, Tab for an item's actions, Esc to quit), otherwise as\n"
      "one JSON line per list. QUERY is typed into the first filter. A package without\n"
      "a user interface prints its lists as lines and ends.\n"
      "\n"
      "A name without \"/\" is an existing file or directory of that name, else an\n"
      "installed extension (`nimbrel list`), else an example (`nimbrel examples`): an\n"
      "installed extension hides an example of the same name. The first time a package\n"
      "runs, the network hosts and files its manifest's \"permissions\" key lets it\n"
      "reach are printed on standard error (`nimbrel info DIRECTORY` prints them at any\n"
      "time).\n"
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

// Ties a problem to the name and usage text of this command; the value returned is the exit
// status.
int runUsageError(const std::string& problem) { return usageError("run", problem, printRunUsage); }

// Reads the arguments into `options`; on a wrong usage, returns the problem.
std::optional<std::string> parseRunOptions(const std::vector<std::string>& arguments,
                                           RunOptions& options) {
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    const bool hasValue = index + 1 < arguments.size();
    // Builds the message from the option as it was typed. It refers to the current argument, which
    // stays bound to its element even after index moves on to the value.
    const auto missingValue = [&](const char* what) { return argument + " needs " + what; };
    if (argument == "--json") {
      options.json = true;
    } else if (isVerboseOption(argument)) {
      requestVerboseLogs();
    } else if (argument == "--filter") {
      if (!hasValue) return missingValue("the text to filter by after it, as in --filter sour");
      // The value is taken as it stands, so --filter --json filters by the text "--json" and does
      // not switch to JSON. The third field stays empty here and for --choose, since neither step
      // names an action.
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
      // All three step options append to the same list: --filter sour --input choose:lemon plays
      // the filter first and then the choice. Sorting or grouping them by option would change what
      // the run does.
      options.inputs.push_back(std::move(*input));
    } else if (argument == "--idle-ms") {
      if (!hasValue) return missingValue("a number of milliseconds after it, as in --idle-ms 300");
      const std::string& text = arguments[++index];
      auto value = parseWholeNumber(text);
      if (!value) return "--idle-ms needs a whole number of milliseconds, got " + inQuotes(text);
      // Zero is accepted here, unlike for --timeout: it means no extra wait once the extension is
      // done.
      options.idle = std::chrono::milliseconds(*value);
    } else if (argument == "--timeout") {
      if (!hasValue) return missingValue("a number of seconds after it, as in --timeout 60");
      const std::string& text = arguments[++index];
      auto value = parseWholeNumber(text);
      if (!value) return "--timeout needs a number of seconds, got " + inQuotes(text);
      // A limit of zero would leave the run no time at all, so it is a usage error.
      if (*value == 0) return "--timeout needs at least 1 second, got " + inQuotes(text);
      options.timeout = std::chrono::seconds(*value);
    } else if (argument.starts_with("-")) {
      // Must stay behind the known options, since it catches whatever else starts with a dash, a
      // lone "-" included.
      return "unknown option " + inQuotes(argument);
    } else if (options.query) {
      // Tested before the target, because a query is stored only once a target exists: for list
      // sour extra, target is list, query is sour, and extra ends up here with all three quoted.
      return "one package and one query at a time: got " + inQuotes(options.target) + ", " +
             inQuotes(*options.query) + " and then " + inQuotes(argument);
    } else if (!options.target.empty()) {
      // Kept apart from the steps in inputs, so it does not matter whether QUERY stands before or
      // after the --filter options.
      options.query = argument;
    } else {
      options.target = argument;
    }
  }
  // Checked after the loop because the package may follow the options, as in --json list. An empty
  // string as the package counts as none given.
  if (options.target.empty()) {
    return "which package? Give an example name (see `nimbrel examples`), a package "
           "directory or a package JSON file";
  }
  return std::nullopt;
}

}  // namespace

int runRunCommand(const std::vector<std::string>& arguments) {
  // Comes before parsing, as parseRunOptions does not know --watch and would refuse it as an
  // unknown option.
  if (isWatchRun(arguments)) return runWatchRun(arguments);
  RunOptions parsed;
  if (auto problem = parseRunOptions(arguments, parsed)) return runUsageError(*problem);
  RunRequest request;
  // The strings and steps can be moved out because parsed is not read again after this block.
  request.target = std::move(parsed.target);
  request.json = parsed.json;
  request.inputs = std::move(parsed.inputs);
  request.query = std::move(parsed.query);
  request.idle = parsed.idle;
  request.timeout = parsed.timeout;
  return runExtension(request);
}

}  // namespace nimbrel::cli

// nimbrel: the host CLI, a dispatcher over its subcommands.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLogging.h"
#include "DefaultsCommand.h"
#include "ExamplesCommand.h"
#include "ExtensionDataCommands.h"
#include "GlobalOptions.h"
#include "InfoCommand.h"
#include "InstallCommands.h"
#include "NewCommand.h"
#include "PackageCommand.h"
#include "PickerCommands.h"
#include "PingCommand.h"
#include "RunCommand.h"
#include "Subcommand.h"
#include "UsageErrors.h"

namespace {

using nimbrel::cli::Subcommand;

// The help text, the man page and the shell completion are all made from
// this table and the commands' usage texts.
constexpr Subcommand kSubcommands[] = {
    {"defaults", "read and write the user-defaults store", nimbrel::cli::runDefaultsCommand,
     nimbrel::cli::printDefaultsUsage},
    {"run", "run an extension package and show its lists", nimbrel::cli::runRunCommand,
     nimbrel::cli::printRunUsage},
    {"install", "install an extension package for this user", nimbrel::cli::runInstallCommand,
     nimbrel::cli::printInstallUsage},
    {"list", "list the installed extensions", nimbrel::cli::runListCommand,
     nimbrel::cli::printListUsage},
    {"remove", "remove installed extensions", nimbrel::cli::runRemoveCommand,
     nimbrel::cli::printRemoveUsage},
    {"rofi", "show an extension's list in rofi (its script mode)", nimbrel::cli::runRofiCommand,
     nimbrel::cli::printRofiUsage},
    {"pick", "show an extension's list in a dmenu-style picker", nimbrel::cli::runPickCommand,
     nimbrel::cli::printPickUsage},
    {"new", "write a starting extension package into a directory", nimbrel::cli::runNewCommand,
     nimbrel::cli::printNewUsage},
    {"ping", "ping the extension host", nimbrel::cli::runPingCommand, nimbrel::cli::printPingUsage},
    {"examples", "list the example packages", nimbrel::cli::runExamplesCommand,
     nimbrel::cli::printExamplesUsage},
    {"package", "write the package JSON of an extension directory", nimbrel::cli::runPackageCommand,
     nimbrel::cli::printPackageUsage},
    {"storage", "show or clear what an extension stores", nimbrel::cli::runStorageCommand,
     nimbrel::cli::printStorageUsage},
    {"prefs", "show and set an extension's preferences", nimbrel::cli::runPrefsCommand,
     nimbrel::cli::printPrefsUsage},
    {"info", "print what a bug report needs to know", nimbrel::cli::runInfoCommand,
     nimbrel::cli::printInfoUsage},
};

// The bare word "help" is left out on purpose of this test's other use: in `nimbrel run help` it
// is an ordinary argument of run, and only main treats it as a command.
bool isHelpOption(std::string_view argument) { return argument == "--help" || argument == "-h"; }

// Whether the arguments of a subcommand ask for its help: --help or -h
// anywhere among them wins over everything else there.
bool asksForHelp(const std::vector<std::string>& arguments) {
  // Compares whole arguments, so "--helpful" does not count, but a "--help" meant as the value of
  // another option does.
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& argument) { return isHelpOption(argument); });
}

// Matches the full name exactly, with no abbreviations. The result points into the constant table,
// so it stays valid for the whole run; null means that no such command exists.
const Subcommand* findSubcommand(std::string_view name) {
  for (const Subcommand& subcommand : kSubcommands) {
    if (subcommand.name == name) return &subcommand;
  }
  return nullptr;
}

void printUsage(std::FILE* stream) {
  // topUsageError repeats this synopsis line in its own text, so a new global option has to be
  // added in both places.
  std::fputs("usage: nimbrel [-v] [--log-to-journal] <command> [arguments]\n\ncommands:\n", stream);
  for (const Subcommand& command : kSubcommands) {
    // The names and summaries are printed with explicit lengths, which printf takes as int, so
    // they need no terminating null. Names are padded to ten columns: "run" gets seven spaces
    // before the separating one, and a name longer than ten would push its summary out of line.
    std::fprintf(stream, "  %-10.*s %.*s\n", static_cast<int>(command.name.size()),
                 command.name.data(), static_cast<int>(command.summary.size()),
                 command.summary.data());
  }
  std::fputs(
      "\n"
      "options:\n"
      "  -h, --help        show this text; `nimbrel <command> --help` or\n"
      "                    `nimbrel help <command>` explains one command\n"
      "  --version         print the version of nimbrel\n"
      "  -v, --verbose     (before the command) show the command's log records on\n"
      "                    standard error; without it they go to the log file\n"
      "  --log-to-journal  (before the command) also send its records to the journal\n"
      "\n"
      "environment:\n"
      "  NIMBREL_LOG_LEVEL  debug, info, warning or error: show the command's log\n"
      "                     records from that level up on standard error\n"
      "  XDG_RUNTIME_DIR    where the extension host's socket is; without it\n"
      "                     /tmp/nimbrel-<uid>\n"
      "  XDG_STATE_HOME     where the log files are, under nimbrel/ (default\n"
      "                     ~/.local/state)\n"
      "  XDG_DATA_HOME      where installed extensions are, under nimbrel/extensions\n"
      "                     (default ~/.local/share)\n"
      "  XDG_CONFIG_HOME    where the defaults store is, under nimbrel/defaults\n"
      "                     (default ~/.config)\n"
      "  NIMBREL_DEFAULTS_DIR  the defaults store's directory, instead of the above\n"
      "  DISPLAY, WAYLAND_DISPLAY  the desktop session whose clipboard gets copies\n"
      "                     (through xclip or wl-copy)\n"
      "\n"
      "example:\n"
      "  nimbrel run list\n",
      stream);
}

// "nimbrel: <problem>", the top synopsis and where help is; returns 2.
int topUsageError(const std::string& problem) {
  // Standard output is buffered apart from standard error; flushing it first keeps earlier output
  // ahead of the message when both go to the same place.
  std::fflush(stdout);
  std::fprintf(stderr,
               "nimbrel: %s\n"
               "usage: nimbrel [-v] [--log-to-journal] <command> [arguments]\n"
               "`nimbrel --help` lists the commands.\n",
               problem.c_str());
  return nimbrel::cli::kUsageErrorStatus;
}

}  // namespace

// Settles the global options and logging first, then handles --version and help, and only then
// looks in the command table. The exit status is 0 for help and version, kUsageErrorStatus for a
// wrong usage found here, and otherwise whatever the subcommand returns.
int main(int argc, char** argv) {
  using namespace nimbrel::cli;
  GlobalOptions options;
  const int globalOptionCount = parseGlobalOptions(argc, argv, options);
  // Drops the global options so that argv[1] is the command from here on. For `nimbrel -v run
  // list` with a count of 1, argc goes from 4 to 3 and argv[0] becomes "-v", so argv[0] no longer
  // names the program.
  argc -= globalOptionCount;
  argv += globalOptionCount;
  // The environment counts only when the options hold no level yet, so the command line wins and a
  // bad value in the variable then goes unnoticed. An empty variable is the same as an unset one.
  if (const char* level = std::getenv(kLogLevelVariable);
      level != nullptr && *level != '\0' && !options.terminalLogLevel) {
    options.terminalLogLevel = logLevelNamed(level);
    if (!options.terminalLogLevel) {
      return topUsageError(std::string(kLogLevelVariable) +
                           " must be debug, info, warning or error, got " + inQuotes(level));
    }
  }
  // Comes after the environment is read, so the stored options already include a level taken from
  // it.
  setGlobalOptions(options);
  // Before any logger exists: the records of every command go to the log
  // file, or to standard error when asked.
  routeCommandLogs();

  // With no command left, as in plain `nimbrel` or `nimbrel -v`, the run becomes a request for
  // help and ends with status 0, not with a usage error.
  const std::string_view command = argc > 1 ? argv[1] : "--help";
  if (command == "--version") {
    std::printf("nimbrel %s\n", NIMBREL_VERSION);
    return 0;
  }
  // Decided before the table is searched, so a subcommand named "help" could never be reached.
  if (isHelpOption(command) || command == "help") {
    // Nothing follows the help word; argc is 1 here when the command was defaulted above.
    if (argc <= 2) {
      printUsage(stdout);
      return 0;
    }
    // Both `nimbrel help run` and `nimbrel --help run` arrive here with argc 3 and the name in
    // argv[2].
    const Subcommand* subcommand = argc == 3 ? findSubcommand(argv[2]) : nullptr;
    if (subcommand == nullptr) {
      return topUsageError("no help for " + inQuotes(argv[2]) + ": there is no such command");
    }
    subcommand->printUsage(stdout);
    return 0;
  }
  if (const Subcommand* subcommand = findSubcommand(command)) {
    // A command was found, so argc is at least 2 and the range is valid, if perhaps empty. The
    // subcommand sees only what follows its name: `nimbrel run list` passes just "list".
    std::vector<std::string> arguments(argv + 2, argv + argc);
    // Checked before the command runs, so `nimbrel remove x --help` prints the usage and removes
    // nothing.
    if (asksForHelp(arguments)) {
      subcommand->printUsage(stdout);
      return 0;
    }
    return subcommand->run(arguments);
  }
  // No name in the table starts with a dash, so this only picks the wording: "-x" is called an
  // unknown option and "lst" an unknown command, both with the same status.
  if (command.starts_with("-")) return topUsageError("unknown option " + inQuotes(command));
  return topUsageError("unknown command " + inQuotes(command));
}

// nimbrel: the host CLI, a dispatcher over its subcommands.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "DefaultsCommand.h"
#include "ExamplesCommand.h"
#include "InfoCommand.h"
#include "LogToJournalOption.h"
#include "NewCommand.h"
#include "PackageCommand.h"
#include "PingCommand.h"
#include "RunCommand.h"
#include "Subcommand.h"

namespace {

using nimbrel::cli::Subcommand;

// The help text, the man page and the shell completion are all made from
// this table and the commands' usage texts.
constexpr Subcommand kSubcommands[] = {
    {"defaults", "read and write the user-defaults store", nimbrel::cli::runDefaultsCommand,
     nimbrel::cli::printDefaultsUsage},
    {"run", "run an extension package and show its lists", nimbrel::cli::runRunCommand,
     nimbrel::cli::printRunUsage},
    {"new", "write a starting extension package into a directory", nimbrel::cli::runNewCommand,
     nimbrel::cli::printNewUsage},
    {"ping", "ping the extension host", nimbrel::cli::runPingCommand, nimbrel::cli::printPingUsage},
    {"examples", "list the example packages", nimbrel::cli::runExamplesCommand,
     nimbrel::cli::printExamplesUsage},
    {"package", "write the package JSON of an extension directory", nimbrel::cli::runPackageCommand,
     nimbrel::cli::printPackageUsage},
    {"info", "print what a bug report needs to know", nimbrel::cli::runInfoCommand,
     nimbrel::cli::printInfoUsage},
};

// The bare word "help" is not matched here: it asks for help only as the command itself, and stays
// an ordinary argument after a subcommand.
bool isHelpOption(std::string_view argument) { return argument == "--help" || argument == "-h"; }

// Whether the arguments of a subcommand ask for its help: --help or -h
// anywhere among them wins over everything else there.
bool asksForHelp(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& argument) { return isHelpOption(argument); });
}

// Matches the whole name, case included. The pointer refers to the static table, so it stays valid
// for the whole run; an unknown name gives nullptr.
const Subcommand* findSubcommand(std::string_view name) {
  for (const Subcommand& subcommand : kSubcommands) {
    if (subcommand.name == name) return &subcommand;
  }
  return nullptr;
}

void printUsage(std::FILE* stream) {
  std::fputs("usage: nimbrel <command> [arguments]\n\ncommands:\n", stream);
  for (const Subcommand& command : kSubcommands) {
    // A string_view need not end in a null byte, so each length is passed as the precision. Names
    // are padded to 10 columns ("run" gets 7 spaces), and a name longer than that would push its
    // summary out of line.
    std::fprintf(stream, "  %-10.*s %.*s\n", static_cast<int>(command.name.size()),
                 command.name.data(), static_cast<int>(command.summary.size()),
                 command.summary.data());
  }
  std::fputs(
      "\noptions:\n"
      "  -h, --help  show this text; `nimbrel <command> --help` or\n"
      "              `nimbrel help <command>` shows the usage of one command\n"
      "  --log-to-journal  (before the command) also send its logs to the journal\n",
      stream);
}

}  // namespace

int main(int argc, char** argv) {
  // The options before the command are skipped by moving argv forward, so argv[1] is the command
  // again: in `nimbrel --log-to-journal ping`, argc falls from 3 to 2. Everything below relies on
  // the shifted values.
  const int globalOptions = nimbrel::cli::applyLogToJournalOption(argc, argv);
  argc -= globalOptions;
  argv += globalOptions;
  // Running without a command counts as asking for help: the usage goes to standard output with
  // status 0.
  const std::string_view command = argc > 1 ? argv[1] : "--help";
  if (isHelpOption(command) || command == "help") {
    if (argc <= 2) {
      printUsage(stdout);
      return 0;
    }
    // Help takes exactly one command name. `nimbrel help run` and `nimbrel --help run` both have
    // argc 3 and print the usage of run; a further argument makes it a usage error.
    const Subcommand* subcommand = argc == 3 ? findSubcommand(argv[2]) : nullptr;
    if (subcommand == nullptr) {
      std::fprintf(stderr, "nimbrel: no help for '%s'\n", argv[2]);
      printUsage(stderr);
      return 2;
    }
    subcommand->printUsage(stdout);
    return 0;
  }
  if (const Subcommand* subcommand = findSubcommand(command)) {
    // Here argc is at least 2, because a missing command was handled as help above. The range is
    // therefore valid, and empty when nothing follows the command.
    std::vector<std::string> arguments(argv + 2, argv + argc);
    // Checked before the subcommand sees its arguments, so a -h meant as the value of another
    // option also prints the usage.
    if (asksForHelp(arguments)) {
      subcommand->printUsage(stdout);
      return 0;
    }
    return subcommand->run(arguments);
  }
  // Usage errors keep standard output empty and return 2, so a script can tell them from a command
  // that ran and failed.
  std::fprintf(stderr, "nimbrel: unknown command '%s'\n", argv[1]);
  printUsage(stderr);
  return 2;
}

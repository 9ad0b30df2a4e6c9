// nimbrel: the host CLI, a dispatcher over its subcommands.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "DefaultsCommand.h"
#include "ExamplesCommand.h"
#include "LogToJournalOption.h"
#include "PackageCommand.h"
#include "PingCommand.h"
#include "RunCommand.h"
#include "Subcommand.h"

namespace {

using nimbrel::cli::Subcommand;

constexpr Subcommand kSubcommands[] = {
    {"defaults", "read and write the user-defaults store", nimbrel::cli::runDefaultsCommand},
    {"run", "run an extension package and show its lists", nimbrel::cli::runRunCommand},
    {"ping", "ping the extension host", nimbrel::cli::runPingCommand},
    {"examples", "list the example packages", nimbrel::cli::runExamplesCommand},
    {"package", "write the package JSON of an extension directory",
     nimbrel::cli::runPackageCommand},
};

void printUsage(std::FILE* stream) {
  std::fputs("usage: nimbrel <command> [arguments]\n\ncommands:\n", stream);
  for (const Subcommand& command : kSubcommands) {
    std::fprintf(stream, "  %-10.*s %.*s\n", static_cast<int>(command.name.size()),
                 command.name.data(), static_cast<int>(command.summary.size()),
                 command.summary.data());
  }
  std::fputs("  --help     show this text\n", stream);
  std::fputs(
      "\noptions before the command:\n  --log-to-journal  also send its logs to the journal\n",
      stream);
}

}  // namespace

int main(int argc, char** argv) {
  const int globalOptions = nimbrel::cli::applyLogToJournalOption(argc, argv);
  argc -= globalOptions;
  argv += globalOptions;
  const std::string_view command = argc > 1 ? argv[1] : "--help";
  if (command == "--help" || command == "-h" || command == "help") {
    printUsage(stdout);
    return 0;
  }
  for (const Subcommand& subcommand : kSubcommands) {
    if (subcommand.name == command) {
      return subcommand.run(std::vector<std::string>(argv + 2, argv + argc));
    }
  }
  std::fprintf(stderr, "nimbrel: unknown command '%s'\n", argv[1]);
  printUsage(stderr);
  return 2;
}

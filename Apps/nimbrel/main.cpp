// nimbrel: the host CLI. Subcommands are added as the host side grows.
#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "usage: nimbrel <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  defaults   read and write the user-defaults store\n"
    "  --help     show this text\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "--help";
  if (command == "--help" || command == "-h" || command == "help") {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  std::fprintf(stderr, "nimbrel: unknown command '%s'\n", argv[1]);
  std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  return 2;
}

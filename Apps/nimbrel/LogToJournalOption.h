#pragma once

namespace nimbrel::cli {

// The global option "--log-to-journal", given before the command: the
// command's loggers then write each record both to the console and, as a
// structured record, to the system journal (read it back with
// `journalctl --user SUBSYSTEM=<prefix>.<package>`, or `journalctl -t nimbrel`).
inline constexpr const char* kLogToJournalOption = "--log-to-journal";

// When argv[1] is the option, installs the console-and-journal logging
// factory and returns 1 (the number of arguments used); otherwise returns 0
// and changes nothing. Call first thing in main, before any logger is made.
int applyLogToJournalOption(int argc, char** argv);

}  // namespace nimbrel::cli

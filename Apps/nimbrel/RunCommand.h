#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace nimbrel::cli {

// `nimbrel run <example name | package directory | package JSON file> [QUERY]`
//   [--json] [--input filter:TEXT | choose:ID | action:ID/ACTION]...
//   [--filter TEXT]... [--choose ID] [--idle-ms N] [--timeout SECONDS]
// Connects to the extension host (starting it on demand), sends the package
// and serves the extension's calls until the user or the extension is done.
//
// On a terminal each list shows in an interactive view. With --json, or when
// standard output or input is not a terminal, each list is printed as one
// JSON line, the inputs (--filter TEXT is filter:TEXT, --choose ID is
// choose:ID, QUERY a first filter:QUERY) are played in order against the
// shown lists (see JsonListView), and the command exits 0 once the extension
// has shown a list (or, for a package without a user interface, was sent its
// package) and
// then been quiet for --idle-ms (default 0). On a terminal, a package
// without a user interface prints its lists and console output as lines and
// ends the same way. The extension's console output goes to standard error,
// the command's own records where CommandLogging.h says. Failures print one
// line on standard error, saying what to do, and return 1: an unknown item
// id or action in an input, an input no list took, an unknown example, a
// package that does not decode, a service that cannot be reached, a link
// lost mid-run ("Connection interrupted"), or --timeout seconds (default 30)
// passing. SIGINT/SIGTERM close the link and return 0; bad arguments print
// which one is wrong and how it should look, and return 2.
int runRunCommand(const std::vector<std::string>& arguments);

// Writes the usage text of `nimbrel run` to `stream`.
void printRunUsage(std::FILE* stream);

}  // namespace nimbrel::cli

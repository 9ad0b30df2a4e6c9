#pragma once

#include <string>
#include <vector>

namespace nimbrel::cli {

// True when `nimbrel run` was given --watch.
bool isWatchRun(const std::vector<std::string>& arguments);

// `nimbrel run --watch <package directory> [--json] [--filter TEXT]...`
// Runs the package in the directory and watches it: when its package.json or
// index.js changes, the running extension is ended (its link closed) and the
// new version is loaded on a fresh connection, with one line on standard
// error per reload. A version that fails to load is reported on standard
// error and stays stopped until the next change; the JavaScript exceptions
// that the service writes to its log are shown there too, one line each. Lists are printed as JSON
// lines on standard output (--json is accepted for symmetry), each version
// getting the --filter texts anew. Runs until SIGINT/SIGTERM (status 0);
// a directory that cannot be watched or a service that cannot be reached
// returns 1, bad arguments 2.
int runWatchRun(const std::vector<std::string>& arguments);

}  // namespace nimbrel::cli

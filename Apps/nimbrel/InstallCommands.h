#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace nimbrel::cli {

// `nimbrel install <directory> [--link]`: validates the package in the
// directory and puts it into the store of installed extensions (see
// InstalledExtensions), copied or, with --link, linked; a search-enabled
// one also gets its runner file (RunnerFiles.h), and one that no longer
// offers search loses it. Prints one line saying what was installed where
// (and one when the name hides an example). Status 1 with one line naming
// the problem (a malformed manifest key by its name), 2 for bad arguments.
int runInstallCommand(const std::vector<std::string>& arguments);
void printInstallUsage(std::FILE* stream);

// `nimbrel list [--json]`: the installed extensions, one row each (name,
// title, where, what they declare), or with --json one JSON array of
// objects. An extension that cannot run shows its problem.
int runListCommand(const std::vector<std::string>& arguments);
void printListUsage(std::FILE* stream);

// `nimbrel remove <name>...`: removes installed extensions (a linked one
// loses its link only) and their runner files. Status 1 when one is not
// installed (the others are still removed).
int runRemoveCommand(const std::vector<std::string>& arguments);
void printRemoveUsage(std::FILE* stream);

}  // namespace nimbrel::cli

#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace nimbrel::cli {

// `nimbrel storage <extension> list | get <key> | clear`: what an extension
// keeps with `nimbrel.storage`, for people. list prints "key<TAB>json" lines
// in key order, get the JSON text of one key (status 1 when absent), clear
// removes every key and says how many. A store that cannot be read fails
// with its reason (status 1); bad arguments are usage errors (status 2).
int runStorageCommand(const std::vector<std::string>& arguments);
void printStorageUsage(std::FILE* stream);

// `nimbrel prefs <extension | package directory> list | get <name> |
// set <name> <value> | delete <name>`: an extension's preferences. Their
// declarations come from the package.json of the directory or of the
// installed extension of that name, else from the last `nimbrel run` of
// the extension. set checks the value against the
// declared type; a password goes to the keyring and is never printed (list
// and get show "(set)"). A running extension hears each change through
// `onPreferencesChanged`.
int runPrefsCommand(const std::vector<std::string>& arguments);
void printPrefsUsage(std::FILE* stream);

}  // namespace nimbrel::cli

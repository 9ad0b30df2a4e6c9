/*
 * Implements two commands that work on what an extension keeps: its stored keys, and the
 * preferences it declares. Both check the words of the command line first and open a store only
 * when these are well formed. The storage command then works on JSON texts by key. The preferences
 * command must first find the declarations, from a package directory or from those remembered
 * earlier, because they give each value its type, its default and whether it may be shown.
 * Failures go to stderr with status 1, while bad arguments give the usage text.
 */
#include "ExtensionDataCommands.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "API/ExtensionDomains.h"
#include "API/ExtensionStorage.h"
#include "API/PreferenceValues.h"
#include "Defaults/UserDefaults.h"
#include "JSON/JSONWriter.h"
#include "Packaging/ExtensionPreferences.h"
#include "Packaging/InstalledExtensions.h"
#include "UsageErrors.h"

namespace nimbrel::cli {

void printStorageUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel storage <extension> list|get <key>|clear\n"
      "\n"
      "Shows or clears what an extension keeps with nimbrel.storage, by the name in\n"
      "its package.json.\n"
      "\n"
      "  list       every key and its JSON value, one per line (key, a tab, JSON)\n"
      "  get <key>  the JSON value of one key; status 1 when there is none\n"
      "  clear      remove every key\n"
      "\n"
      "Each extension may keep up to 10 MB (keys and JSON texts together); the\n"
      "setting extensionStorage_quotaBytes of the launcher's defaults domain\n"
      "changes that for every extension.\n"
      "\n"
      "example:\n"
      "  nimbrel storage todo list\n",
      stream);
}

void printPrefsUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel prefs <extension | package directory> list|get <name>|\n"
      "                     set <name> <value>|delete <name>\n"
      "\n"
      "Shows and sets the preferences an extension declares in its package.json.\n"
      "A running extension hears each change (onPreferencesChanged). Passwords go\n"
      "to the desktop's keyring, never to the settings store, and are shown only\n"
      "as \"(set)\".\n"
      "\n"
      "  list                every preference: name, type, value (or its default)\n"
      "  get <name>          the value of one preference\n"
      "  set <name> <value>  text; true or false for a checkbox; a number; one of\n"
      "                      a dropdown's option values\n"
      "  delete <name>       remove the value, so the default applies again\n"
      "\n"
      "A directory, or the name of an installed extension, reads the declarations\n"
      "from its package.json; another name finds those `nimbrel run` last read.\n"
      "\n"
      "examples:\n"
      "  nimbrel prefs ./weather set unit metric\n"
      "  nimbrel prefs weather list\n",
      stream);
}

namespace {

// Returns the exit status, so callers can print the message and leave in one statement.
int failure(const char* command, const std::string& message) {
  std::cerr << "nimbrel " << command << ": " << message << "\n";
  return 1;
}

// The text of a preference's value for people: JSON for everything but
// passwords, which are never shown.
std::string shown(const PreferenceDeclaration& declaration, const Value& value) {
  // Comes before the value is touched, so a password's default is masked just like a stored one.
  if (declaration.type == PreferenceDeclaration::Type::password) return "(set)";
  // Text is printed bare, since JSON would put quotes around it and escape characters.
  if (const std::string* text = value.stringValue()) return *text;
  auto json = writeJSON(value, JSONWriteOptions{});
  // A value that JSON cannot express falls back to its description, so something is still shown.
  return json ? *json : value.description();
}

}  // namespace

int runStorageCommand(const std::vector<std::string>& arguments) {
  const auto wrong = [](const std::string& problem) {
    return usageError("storage", problem, printStorageUsage);
  };
  if (arguments.size() < 2) return wrong("give an extension's name and list, get KEY or clear");
  const std::string& name = arguments[0];
  const std::string& command = arguments[1];
  const std::size_t operands = command == "get" ? 3 : 2;
  // Checked before the count, so a misspelt command is reported as unknown rather than as having
  // the wrong number of words.
  if (command != "list" && command != "get" && command != "clear") {
    return wrong("unknown command " + inQuotes(command) + ": use list, get KEY or clear");
  }
  if (arguments.size() != operands) {
    return wrong(command == "get" ? "get takes one key, as in get todos"
                                  : command + " takes nothing after it");
  }
  // A name nothing was stored under has no store, and looking makes none.
  auto path = UserDefaults::databasePath(extensionStorageDomain(name));
  if (!path) return failure("storage", path.error().localizedDescription());
  std::error_code ignored;
  // Answers as an empty store would, before `ExtensionStorage::open` is reached: get fails with
  // status 1, clear reports 0 keys, and list prints nothing and succeeds.
  if (!std::filesystem::exists(*path, ignored)) {
    if (command == "get") {
      return failure("storage", name + " keeps nothing under " + inQuotes(arguments[2]));
    }
    if (command == "clear") std::cout << "removed 0 keys of " << name << "\n";
    return 0;
  }
  auto storage = ExtensionStorage::open(name, ExtensionStorage::configuredQuota());
  if (!storage) return failure("storage", storage.error().localizedDescription());
  if (command == "get") {
    auto json = (*storage)->get(arguments[2]);
    if (!json) return failure("storage", json.error().localizedDescription());
    // There are two layers here: the outer result tells whether reading worked, and the inner
    // optional whether the key exists. Both end with status 1 but with different messages.
    if (!*json) return failure("storage", name + " keeps nothing under " + inQuotes(arguments[2]));
    std::cout << **json << "\n";
    return 0;
  }
  if (command == "clear") {
    auto cleared = (*storage)->clear();
    if (!cleared) return failure("storage", cleared.error().localizedDescription());
    std::cout << "removed " << *cleared << (*cleared == 1 ? " key" : " keys") << " of " << name
              << "\n";
    return 0;
  }
  auto keys = (*storage)->keys();
  if (!keys) return failure("storage", keys.error().localizedDescription());
  for (const std::string& key : *keys) {
    auto json = (*storage)->get(key);
    if (!json) return failure("storage", json.error().localizedDescription());
    // The keys are listed first and their values read one by one, so a key removed in between by a
    // running extension has no value any more and shows as null.
    std::cout << key << "\t" << json->value_or("null") << "\n";
  }
  return 0;
}

int runPrefsCommand(const std::vector<std::string>& arguments) {
  const auto wrong = [](const std::string& problem) {
    return usageError("prefs", problem, printPrefsUsage);
  };
  if (arguments.size() < 2) {
    return wrong("give an extension (its name or package directory) and list, get, set or delete");
  }
  const std::string& target = arguments[0];
  const std::string& command = arguments[1];
  // Counts the target and the command too, so "weather set unit metric" is 4. An unknown command
  // also gets 3 here, but is refused just below before the count is used.
  const std::size_t operands = command == "list" ? 2 : command == "set" ? 4 : 3;
  if (command != "list" && command != "get" && command != "set" && command != "delete") {
    return wrong("unknown command " + inQuotes(command) + ": use list, get, set or delete");
  }
  if (arguments.size() != operands) {
    return wrong(command == "set"    ? "set takes a name and a value, as in set unit metric"
                 : command == "list" ? "list takes nothing after it"
                                     : command + " takes one preference name");
  }

  std::string name = target;
  std::vector<PreferenceDeclaration> declarations;
  std::optional<Value> declared;
  // A path, else an installed extension of that name: both have their
  // package.json at hand.
  std::optional<std::filesystem::path> directory;
  std::error_code ignored;
  // A slash always means a path, even if nothing exists there, so a mistyped path is reported as
  // such and not looked up as a name. A directory of that name in the working directory wins over
  // an installed extension.
  if (target.find('/') != std::string::npos || std::filesystem::is_directory(target, ignored)) {
    directory = target;
  } else if (auto store = InstalledExtensions::ofUser()) {
    // A failed lookup, an unknown name or an unusable installation is not an error yet;
    // `directory` stays empty and the remembered declarations are tried instead.
    if (auto installed = store->find(target); installed && *installed && (*installed)->usable()) {
      directory = (*installed)->directory;
    }
  }
  if (directory) {
    auto package = preferencesFromPackageDirectory(*directory);
    if (!package) return failure("prefs", package.error().localizedDescription());
    // From here on the name in the package counts, not the path that was typed: it chooses the
    // store and appears in the messages.
    name = package->extensionName;
    declarations = std::move(package->declarations);
    declared = std::move(package->declared);
  } else {
    auto remembered = PreferenceValues::rememberedDeclarations(name);
    if (!remembered) return failure("prefs", remembered.error().localizedDescription());
    // Reading worked but nothing was remembered under this name, so there are no types to read or
    // set values by.
    if (!*remembered) {
      return failure("prefs", "no preferences are known for " + name +
                                  ": install it, give its package directory, or run it once "
                                  "with `nimbrel run <directory>`");
    }
    declarations = std::move(**remembered);
  }
  auto values = PreferenceValues::open(name, declarations, nullptr);
  if (!values) return failure("prefs", values.error().localizedDescription());
  // Later commands may then name the extension alone.
  if (declared) {
    if (auto kept = (*values)->rememberDeclarations(*declared); !kept) {
      return failure("prefs", kept.error().localizedDescription());
    }
  }

  if (command == "list") {
    for (const auto& declaration : (*values)->declarations()) {
      auto stored = (*values)->storedValue(declaration);
      std::string text;
      // An unreadable value takes its own row and the listing goes on, whereas `get` fails on it.
      if (!stored) {
        text = "(unreadable: " + stored.error().localizedDescription() + ")";
      } else if (*stored) {
        text = shown(declaration, **stored);
      } else if (declaration.defaultValue) {
        text = shown(declaration, *declaration.defaultValue) + " (default)";
      } else {
        text = declaration.required ? "(not set, required)" : "(not set)";
      }
      std::cout << declaration.name << "\t" << preferenceTypeName(declaration.type) << "\t" << text
                << "\n";
    }
    return 0;
  }
  const std::string& preference = arguments[2];
  const PreferenceDeclaration* declaration = nullptr;
  // The loop does not stop at a match, so if a name is declared twice the last declaration is
  // used.
  for (const auto& candidate : (*values)->declarations()) {
    if (candidate.name == preference) declaration = &candidate;
  }
  // Get, set and delete all pass through here, so a name the extension does not declare never
  // reaches the store.
  if (declaration == nullptr) {
    std::string known;
    for (const auto& candidate : (*values)->declarations()) {
      known += (known.empty() ? "" : ", ") + candidate.name;
    }
    return failure("prefs", name + " declares no preference " + inQuotes(preference) +
                                (known.empty() ? "" : "; it declares " + known));
  }
  if (command == "get") {
    auto stored = (*values)->storedValue(*declaration);
    if (!stored) return failure("prefs", stored.error().localizedDescription());
    if (*stored) {
      std::cout << shown(*declaration, **stored) << "\n";
    } else if (declaration->defaultValue) {
      std::cout << shown(*declaration, *declaration->defaultValue) << "\n";
    } else {
      return failure("prefs", preference + " of " + name + " is not set");
    }
    return 0;
  }
  if (command == "delete") {
    // Takes away the stored value but not the declaration, so a later `get` prints the default, or
    // fails if there is none.
    if (auto removed = (*values)->remove(*declaration); !removed) {
      return failure("prefs", removed.error().localizedDescription());
    }
    return 0;
  }
  // The text is converted by the declared type before anything is stored; text that does not suit
  // it ends the command with the old value still in place.
  auto value = declaration->valueFromText(arguments[3]);
  if (!value) return failure("prefs", value.error().localizedDescription());
  if (auto stored = (*values)->set(*declaration, *value); !stored) {
    return failure("prefs", stored.error().localizedDescription());
  }
  return 0;
}

}  // namespace nimbrel::cli

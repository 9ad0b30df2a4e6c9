/*
 * Runs the `defaults` subcommands against the user-defaults store: the dispatcher at the end picks
 * a handler by the first word and passes it the whole argument list, so operands start at index 1.
 * Handlers check the argument count first, then look at the store, and return the exit status
 * themselves. Bad arguments end in `usageError` (2) and store failures in `storeError` (1).
 * Reading or deleting a key first checks that the domain's file exists, so that asking about an
 * unknown domain does not create it.
 */
#include "DefaultsCommand.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>

#include "Defaults/PropertyListText.h"
#include "Defaults/UserDefaults.h"
#include "DefaultsWatchCommand.h"

namespace nimbrel::cli {
namespace {

constexpr std::string_view kUsage =
    "usage: nimbrel defaults <command>\n"
    "\n"
    "  read <domain>                 show every key of the domain\n"
    "  read <domain> <key>           show the value of one key\n"
    "  write <domain> <key> <value>  store a string\n"
    "  write <domain> <key> -int|-integer|-float|-bool|-boolean|-string <value>\n"
    "                                store a value of that type; booleans are\n"
    "                                YES, NO, true, false, 1 or 0\n"
    "  delete <domain>               remove every key of the domain\n"
    "  delete <domain> <key>         remove one key\n"
    "  domains                       list the domains\n"
    "  watch [--json] <domain> [<key>]\n"
    "                                print each change as it happens, one line\n"
    "                                each, until interrupted\n"
    "\n"
    "The store lives in $NIMBREL_DEFAULTS_DIR, else in $XDG_CONFIG_HOME/nimbrel/defaults\n"
    "(~/.config/nimbrel/defaults).\n";

// With no message, only the usage text is printed. Callers return the result directly, which keeps
// the status at 2 for each kind of bad argument.
int usageError(std::string_view message = {}) {
  if (!message.empty()) std::cerr << "nimbrel defaults: " << message << "\n";
  std::cerr << kUsage;
  return 2;
}

int storeError(const Error& error) {
  std::cerr << "nimbrel defaults: " << error.localizedDescription() << "\n";
  return 1;
}

// Folds ASCII letters only and ignores the locale: 'Y' is 89, and 89 + 32 is 121, 'y'. Other bytes
// must be equal as they stand.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

enum class Type { integer, real, boolean, string };

// The empty result also serves as the test for "not a flag", which `write` uses to tell a plain
// string from a flag whose value was left out.
std::optional<Type> typeFlag(std::string_view flag) {
  if (flag == "-int" || flag == "-integer") return Type::integer;
  if (flag == "-float") return Type::real;
  if (flag == "-bool" || flag == "-boolean") return Type::boolean;
  if (flag == "-string") return Type::string;
  return std::nullopt;
}

// The value of `text` as `type`, or nothing when it is not one: numbers must
// be whole texts (no blanks, no trailing characters, in range).
std::optional<Value> parseTyped(Type type, const std::string& text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  switch (type) {
    case Type::string:
      return Value(text);
    case Type::integer: {
      std::int64_t number = 0;
      // `from_chars` skips no blanks and takes no leading plus sign. "12x" parses as 12 but stops
      // at the x, so `stop != end` rejects it; 9223372036854775808 is one too large and sets the
      // error.
      const auto [stop, error] = std::from_chars(begin, end, number);
      if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
      return Value(number);
    }
    case Type::real: {
      double number = 0;
      // The general format takes both "0.5" and "1e3". It also parses "inf" and "nan", which is
      // why the result must be finite as well.
      const auto [stop, error] = std::from_chars(begin, end, number, std::chars_format::general);
      if (error != std::errc() || stop != end || text.empty() || !std::isfinite(number)) {
        return std::nullopt;
      }
      return Value(number);
    }
    case Type::boolean:
      // Case does not matter, so "yes" and "True" count too, but the whole word must match: "y" is
      // neither true nor false and gives nothing.
      for (std::string_view yes : {"YES", "true", "1"}) {
        if (equalsIgnoringCase(text, yes)) return Value(true);
      }
      for (std::string_view no : {"NO", "false", "0"}) {
        if (equalsIgnoringCase(text, no)) return Value(false);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// Whether the store file of `domain` exists; reading never creates one.
Result<bool> domainFileExists(const std::string& domain) {
  auto file = UserDefaults::databasePath(domain);
  if (!file) return file.error();
  // The overload with an error code does not throw; a path that cannot be examined counts as not
  // existing.
  std::error_code error;
  return std::filesystem::exists(*file, error);
}

// Shows one value or the whole domain. The two share `missing`, which words its message by the
// number of arguments and yields status 1.
int read(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments.size() > 3) return usageError();
  const std::string& domain = arguments[1];
  const bool oneKey = arguments.size() == 3;
  const auto missing = [&] {
    if (oneKey) {
      std::cerr << "The domain/default pair of (" << domain << ", " << arguments[2]
                << ") does not exist\n";
    } else {
      std::cerr << "Domain " << domain << " does not exist\n";
    }
    return 1;
  };
  auto exists = domainFileExists(domain);
  if (!exists) return storeError(exists.error());
  // This must come before `open`, which may create the file of a domain that has none.
  if (!*exists) return missing();
  auto store = UserDefaults::open(domain);
  if (!store) return storeError(store.error());

  if (oneKey) {
    auto value = (*store)->fetch(arguments[2]);
    if (!value) return storeError(value.error());
    // Two layers are checked: the outer result says whether the store could be read, the inner
    // optional whether the key has a value.
    if (!value->has_value()) return missing();
    std::cout << defaultsValueText(**value) << "\n";
    return 0;
  }
  auto snapshot = (*store)->dictionaryRepresentation();
  if (!snapshot) return storeError(snapshot.error());
  // A store file without keys is reported like a domain that does not exist.
  if (snapshot->empty()) return missing();
  std::cout << propertyListText(Value(std::move(snapshot).value())) << "\n";
  return 0;
}

// Four arguments mean an untyped string, five mean a type flag followed by its value. The value is
// fully parsed before the store is opened, so a bad one changes nothing on disk.
int write(const std::vector<std::string>& arguments) {
  if (arguments.size() < 4 || arguments.size() > 5) return usageError();
  Value value;
  if (arguments.size() == 4) {
    // `write d k -int` has four arguments and would otherwise store the text "-int". To store that
    // text on purpose, use `write d k -string -int`.
    if (typeFlag(arguments[3])) return usageError("missing value after " + arguments[3]);
    value = Value(arguments[3]);
  } else {
    const std::optional<Type> type = typeFlag(arguments[3]);
    if (!type) return usageError("unknown type flag " + arguments[3]);
    std::optional<Value> parsed = parseTyped(*type, arguments[4]);
    if (!parsed) {
      return usageError("'" + arguments[4] + "' is not a valid value for " + arguments[3]);
    }
    value = std::move(*parsed);
  }
  auto store = UserDefaults::open(arguments[1]);
  if (!store) return storeError(store.error());
  if (auto written = (*store)->set(arguments[2], value); !written) {
    return storeError(written.error());
  }
  return 0;
}

// Removes a domain or a single key. Unlike a plain removal, it reports a missing target with
// status 1.
int remove(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments.size() > 3) return usageError();
  const std::string& domain = arguments[1];
  const auto notFound = [&] {
    std::cerr << "Domain (" << domain << ") not found.\nDefaults have not been changed.\n";
    return 1;
  };
  if (arguments.size() == 2) {
    auto removed = UserDefaults::removeDomain(domain);
    if (!removed) return storeError(removed.error());
    // The store says whether there was a domain to remove, so no separate check for the file is
    // needed on this path.
    return *removed ? 0 : notFound();
  }
  const std::string& key = arguments[2];
  auto exists = domainFileExists(domain);
  if (!exists) return storeError(exists.error());
  if (!*exists) return notFound();
  auto store = UserDefaults::open(domain);
  if (!store) return storeError(store.error());
  // The key is fetched first only to learn whether it exists; its value is not used.
  auto value = (*store)->fetch(key);
  if (!value) return storeError(value.error());
  if (!value->has_value()) {
    std::cerr << "Key " << key << " does not exist in domain " << domain
              << "; leaving defaults unchanged\n";
    return 1;
  }
  if (auto removed = (*store)->remove(key); !removed) return storeError(removed.error());
  return 0;
}

int listDomains(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return usageError();
  auto names = UserDefaults::domains();
  if (!names) return storeError(names.error());
  // Names are joined as "a, b" on one line. With no domains, the output is a single empty line.
  std::string line;
  for (const std::string& name : *names) {
    if (!line.empty()) line += ", ";
    line += name;
  }
  std::cout << line << "\n";
  return 0;
}

}  // namespace

// Writes by length, since a `string_view` does not promise a terminating null.
void printDefaultsUsage(std::FILE* stream) { std::fwrite(kUsage.data(), 1, kUsage.size(), stream); }

int runDefaultsCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usageError();
  const std::string& command = arguments[0];
  // Asking for help is a success: the text goes to standard output with status 0, and further
  // arguments are ignored. The same text after a mistake goes to standard error.
  if (command == "help" || command == "-h" || command == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "read") return read(arguments);
  if (command == "write") return write(arguments);
  if (command == "delete") return remove(arguments);
  if (command == "domains") return listDomains(arguments);
  if (command == "watch") return runDefaultsWatch(arguments);
  return usageError("unknown command " + command);
}

}  // namespace nimbrel::cli

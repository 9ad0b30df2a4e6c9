/*
 * Carries out the `defaults` subcommands, which read, change, delete and list values in the user
 * defaults store. Control enters at runDefaultsCommand, which picks a handler by the first
 * argument and passes it the whole vector, so handlers find their operands from index 1 on. A
 * handler checks its operand count before it touches the store, then prints its result to standard
 * output or a failure to standard error, and its return value is the exit status. Nothing is kept
 * between calls; state lives in the store that UserDefaults opens. Watching is handed on to
 * runDefaultsWatch.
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
#include "UsageErrors.h"

namespace nimbrel::cli {
namespace {

// Nothing ties this text to the code: a new subcommand or type flag has to be added here as well
// as in runDefaultsCommand or typeFlag, and in the error messages that list them.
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
    "                                each, until interrupted; --json makes each\n"
    "                                line a JSON object\n"
    "\n"
    "The store lives in $NIMBREL_DEFAULTS_DIR, else in $XDG_CONFIG_HOME/nimbrel/defaults\n"
    "(~/.config/nimbrel/defaults). Values read back as `read` shows them: a string\n"
    "bare, a boolean as 1 or 0.\n"
    "\n"
    "examples:\n"
    "  nimbrel defaults write my.domain fontSize -int 14\n"
    "  nimbrel defaults read my.domain fontSize\n"
    "  nimbrel defaults watch my.domain\n";

void printUsage(std::FILE* stream) { std::fwrite(kUsage.data(), 1, kUsage.size(), stream); }

// The call is qualified because this function hides the one of the same name in the enclosing
// namespace. An unqualified call would find only this one-argument version and fail to compile.
int usageError(const std::string& problem) {
  return cli::usageError("defaults", problem, printUsage);
}

// "nimbrel defaults: <message>" on standard error; returns 1.
int failure(const std::string& message) {
  std::cerr << "nimbrel defaults: " << message << "\n";
  return 1;
}

// Reports an error from the store under the same prefix and with the same status 1 as the
// command's own failures.
int storeError(const Error& error) { return failure(error.localizedDescription()); }

// Folds the ASCII letters only, whatever the locale: 'Y' (89) becomes 'y' (121) and other bytes
// compare as they are.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The types that a flag of `write` can name. Each selects a parser in parseTyped and the wording
// of usage errors in expected and example, so a new type needs a case in all three.
enum class Type { integer, real, boolean, string };

// Matches the exact spelling, case included. An empty result means "not a flag", which write uses
// both to reject an unknown flag and to notice a flag given without its value.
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
      const auto [stop, error] = std::from_chars(begin, end, number);
      // Comparing `stop` with the end rejects trailing characters: "14pt" parses as 14 but stops
      // at the 'p'. from_chars takes a leading '-' but no '+', and reports a number beyond 64 bits
      // as an error.
      if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
      return Value(number);
    }
    case Type::real: {
      double number = 0;
      const auto [stop, error] = std::from_chars(begin, end, number, std::chars_format::general);
      // from_chars also reads "inf" and "nan" as doubles, so the isfinite check is what keeps them
      // out of the store.
      if (error != std::errc() || stop != end || text.empty() || !std::isfinite(number)) {
        return std::nullopt;
      }
      return Value(number);
    }
    case Type::boolean:
      // Any mix of case will do, such as "yes" or "True"; other words, such as "on", match neither
      // list and give no value.
      for (std::string_view yes : {"YES", "true", "1"}) {
        if (equalsIgnoringCase(text, yes)) return Value(true);
      }
      for (std::string_view no : {"NO", "false", "0"}) {
        if (equalsIgnoringCase(text, no)) return Value(false);
      }
      return std::nullopt;
  }
  // Reached by none of the four enumerators; it gives the function a result on the path after the
  // switch.
  return std::nullopt;
}

// What a value of `type` must look like, for usage errors.
std::string_view expected(Type type) {
  switch (type) {
    case Type::integer:
      return "a whole number";
    case Type::real:
      return "a finite number";
    case Type::boolean:
      return "YES, NO, true, false, 1 or 0";
    case Type::string:
      return "a text";
  }
  return "a value";
}

// A value of `type`, for the examples of usage errors.
std::string_view example(Type type) {
  switch (type) {
    case Type::integer:
      return "14";
    case Type::real:
      return "1.5";
    case Type::boolean:
      return "YES";
    case Type::string:
      return "hello";
  }
  return "hello";
}

// The problem when `arguments` (the subcommand first) does not hold between
// `least` and `most` operands; `form` is the expected form after the
// subcommand's name.
std::optional<std::string> operandProblem(const std::vector<std::string>& arguments,
                                          std::size_t least, std::size_t most,
                                          std::string_view form) {
  // Needs at least the subcommand in `arguments`: on an empty vector the unsigned subtraction
  // below would wrap. runDefaultsCommand turns an empty vector away first.
  const std::string& command = arguments[0];
  const std::size_t operands = arguments.size() - 1;
  if (operands >= least && operands <= most) return std::nullopt;
  // Names the first operand too many. For `read a b c`, `most` is 2 and there are 3 operands, so
  // arguments[3], "c", is quoted.
  if (operands > most) {
    return command + " takes " + (most == 0 ? std::string("no operands") : std::string(form)) +
           "; unexpected " + inQuotes(arguments[most + 1]);
  }
  return command + " needs " + std::string(form) + ", as in nimbrel defaults " + command +
         (command == "write" ? " my.domain fontSize -int 14" : " my.domain");
}

// Whether the store file of `domain` exists; reading never creates one.
Result<bool> domainFileExists(const std::string& domain) {
  auto file = UserDefaults::databasePath(domain);
  if (!file) return file.error();
  // With an error code, exists() returns false instead of throwing when the file's status cannot
  // be read, so callers then treat the domain as absent.
  std::error_code error;
  return std::filesystem::exists(*file, error);
}

int read(const std::vector<std::string>& arguments) {
  if (auto problem = operandProblem(arguments, 1, 2, "<domain> [<key>]")) {
    return usageError(*problem);
  }
  const std::string& domain = arguments[1];
  const bool oneKey = arguments.size() == 3;
  // Prints the message that fits the request and returns status 1, for a missing file, a missing
  // key and a domain without keys alike.
  const auto missing = [&] {
    if (oneKey) {
      return failure("The domain/default pair of (" + domain + ", " + arguments[2] +
                     ") does not exist");
    }
    return failure("Domain " + domain + " does not exist");
  };
  auto exists = domainFileExists(domain);
  if (!exists) return storeError(exists.error());
  // Checked before the open below, so that asking about an unknown domain does not leave a store
  // file behind.
  if (!*exists) return missing();
  auto store = UserDefaults::open(domain);
  if (!store) return storeError(store.error());

  if (oneKey) {
    auto value = (*store)->fetch(arguments[2]);
    if (!value) return storeError(value.error());
    // Two layers: the outer result tells whether the fetch worked, the inner optional whether the
    // key has a value. Hence the double dereference when printing.
    if (!value->has_value()) return missing();
    std::cout << defaultsValueText(**value) << "\n";
    return 0;
  }
  auto snapshot = (*store)->dictionaryRepresentation();
  if (!snapshot) return storeError(snapshot.error());
  if (snapshot->empty()) return missing();
  std::cout << propertyListText(Value(std::move(snapshot).value())) << "\n";
  return 0;
}

int write(const std::vector<std::string>& arguments) {
  if (auto problem = operandProblem(arguments, 3, 4, "<domain> <key> [-type] <value>")) {
    return usageError(*problem);
  }
  Value value;
  // Four entries mean no type flag: subcommand, domain, key and a value stored as a string. A lone
  // flag there is taken for a forgotten value, so storing the text "-int" itself takes `-string
  // -int`. Other texts with a dash, such as "-5", are stored as strings.
  if (arguments.size() == 4) {
    if (typeFlag(arguments[3])) {
      return usageError(arguments[3] + " needs a value after it, as in write my.domain " +
                        arguments[2] + " " + arguments[3] + " " +
                        std::string(example(*typeFlag(arguments[3]))));
    }
    value = Value(arguments[3]);
  } else {
    const std::optional<Type> type = typeFlag(arguments[3]);
    if (!type) {
      return usageError("unknown type flag " + inQuotes(arguments[3]) +
                        "; the types are -int, -float, -bool and -string");
    }
    std::optional<Value> parsed = parseTyped(*type, arguments[4]);
    if (!parsed) {
      return usageError(arguments[3] + " needs " + std::string(expected(*type)) + ", got " +
                        inQuotes(arguments[4]));
    }
    value = std::move(*parsed);
  }
  // Opened only once the value has parsed, so a usage error leaves the store untouched. Unlike
  // read and remove, there is no check that the domain exists first.
  auto store = UserDefaults::open(arguments[1]);
  if (!store) return storeError(store.error());
  if (auto written = (*store)->set(arguments[2], value); !written) {
    return storeError(written.error());
  }
  return 0;
}

int remove(const std::vector<std::string>& arguments) {
  if (auto problem = operandProblem(arguments, 1, 2, "<domain> [<key>]")) {
    return usageError(*problem);
  }
  const std::string& domain = arguments[1];
  const auto notFound = [&] {
    return failure("Domain (" + domain + ") not found; defaults have not been changed");
  };
  // Without a key the whole domain goes; removeDomain's false means there was none to remove,
  // which is reported as a failure.
  if (arguments.size() == 2) {
    auto removed = UserDefaults::removeDomain(domain);
    if (!removed) return storeError(removed.error());
    return *removed ? 0 : notFound();
  }
  const std::string& key = arguments[2];
  auto exists = domainFileExists(domain);
  if (!exists) return storeError(exists.error());
  if (!*exists) return notFound();
  auto store = UserDefaults::open(domain);
  if (!store) return storeError(store.error());
  // Fetched first only to learn whether the key is there, so that deleting an absent key is
  // reported with status 1 instead of passing silently.
  auto value = (*store)->fetch(key);
  if (!value) return storeError(value.error());
  if (!value->has_value()) {
    return failure("Key " + key + " does not exist in domain " + domain +
                   "; leaving defaults unchanged");
  }
  if (auto removed = (*store)->remove(key); !removed) return storeError(removed.error());
  return 0;
}

// Prints the names on one line, as in "a.b, c.d". With no domains the line is blank and the status
// still 0.
int listDomains(const std::vector<std::string>& arguments) {
  if (auto problem = operandProblem(arguments, 0, 0, "")) return usageError(*problem);
  auto names = UserDefaults::domains();
  if (!names) return storeError(names.error());
  std::string line;
  for (const std::string& name : *names) {
    if (!line.empty()) line += ", ";
    line += name;
  }
  std::cout << line << "\n";
  return 0;
}

}  // namespace

// Gives code outside this file access to the usage text, as printUsage has internal linkage.
void printDefaultsUsage(std::FILE* stream) { printUsage(stream); }

int runDefaultsCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    return usageError("which command? One of read, write, delete, domains and watch");
  }
  const std::string& command = arguments[0];
  // Help that was asked for is a result: it goes to standard output with status 0, unlike the
  // usage errors around it.
  if (command == "help" || command == "-h" || command == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "read") return read(arguments);
  if (command == "write") return write(arguments);
  if (command == "delete") return remove(arguments);
  if (command == "domains") return listDomains(arguments);
  if (command == "watch") return runDefaultsWatch(arguments);
  return usageError("unknown command " + inQuotes(command) +
                    "; the commands are read, write, delete, domains and watch");
}

}  // namespace nimbrel::cli

/*
 * Prints a line for each change that a `UserDefaults` store reports, until SIGINT or SIGTERM
 * arrives. The command reads its arguments, blocks both signals, opens the store and registers an
 * observer, then sleeps in `sigwait` while the observer's callbacks do the printing. Those
 * callbacks share the output mutex and refer to locals of the command, so the observer has to end
 * before the command returns.
 */
#include "DefaultsWatchCommand.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>

#include "Defaults/PropertyListText.h"
#include "Defaults/UserDefaults.h"
#include "JSON/JSONWriter.h"
#include "UsageErrors.h"

namespace nimbrel::cli {
namespace {

constexpr std::string_view kUsage = "usage: nimbrel defaults watch [--json] <domain> [<key>]\n";

std::string_view kindName(Value::Kind kind) {
  // Indexed by the enumerator's number, so the names must stand in the order in which
  // `Value::Kind` declares its kinds; a kind added there needs its name at the same place here.
  static constexpr std::string_view names[] = {"null", "boolean", "integer", "real",      "string",
                                               "data", "date",    "array",   "dictionary"};
  return names[static_cast<std::size_t>(kind)];
}

std::string jsonText(const Value& value) {
  auto text = writeJSON(value);
  // Only a NaN or infinite double, or text that is not UTF-8, cannot be
  // written; the line still says what changed.
  return text ? std::move(text).value() : *writeJSON(Value(value.debugDescription()));
}

// A value as `nimbrel defaults read` shows it (a boolean as 1 or 0), on one
// line: a collection, which read spreads over lines, as its debug text.
std::string valueText(const Value& value) {
  if (value.kind() == Value::Kind::array || value.kind() == Value::Kind::dictionary) {
    return value.debugDescription();
  }
  return propertyListText(value);
}

std::string changeLine(bool json, const std::string& domain, const std::string& key,
                       const std::optional<Value>& value) {
  // For example, key "theme" gives "theme = dark" when set to the text dark, and "theme deleted"
  // when `value` is empty.
  if (!json) return key + (value ? " = " + valueText(*value) : std::string(" deleted"));
  Dictionary line{{"domain", domain}, {"key", key}};
  if (value) {
    line.set("kind", std::string(kindName(value->kind())));
    line.set("value", *value);
  } else {
    line.set("deleted", true);
  }
  // The object is put together field by field so that a value `writeJSON` refuses is replaced by
  // its debug text alone, while domain, key and kind stay as they are.
  std::string text = "{";
  for (const auto& [name, field] : line) {
    // The opening brace makes the size 1, so anything longer means a field was already written and
    // a comma is due.
    if (text.size() > 1) text += ",";
    text += jsonText(Value(name)) + ":" + jsonText(field);
  }
  return text + "}";
}

}  // namespace

int runDefaultsWatch(const std::vector<std::string>& arguments) {
  bool json = false;
  std::vector<std::string> operands;
  // Starts at 1 because `arguments[0]` is the word "watch" itself.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--json") {
      json = true;
    } else if (arguments[i] == "-h" || arguments[i] == "--help") {
      std::cout << kUsage;
      return 0;
    } else {
      operands.push_back(arguments[i]);
    }
  }
  if (operands.empty() || operands.size() > 2) {
    const std::string problem =
        operands.empty()
            ? "watch needs a domain, as in nimbrel defaults watch my.domain"
            : "watch takes a domain and at most one key; unexpected " + inQuotes(operands[2]);
    return usageError("defaults", problem, [](std::FILE* stream) {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stream);
    });
  }
  const std::string& domain = operands[0];

  // Blocked before any thread starts, so every thread inherits the mask and
  // the signal waits for `sigwait` below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto store = UserDefaults::open(domain);
  if (!store) {
    std::cerr << "nimbrel defaults: " << store.error().localizedDescription() << "\n";
    return 1;
  }
  std::mutex outputMutex;
  auto print = [&](const std::string& key, const std::optional<Value>& value) {
    const std::string line = changeLine(json, domain, key, value) + "\n";
    // The line is built before locking; the lock covers write and flush together, so lines from
    // callbacks on different threads cannot mix.
    std::lock_guard lock(outputMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  };
  // The callback for a single key receives just the value, so the lambda carries its own copy of
  // the key; `observeAll` passes the key along and can take `print` directly.
  std::unique_ptr<KeyObserver> observer =
      operands.size() == 2
          ? (*store)->observe(
                operands[1],
                [&, key = operands[1]](const std::optional<Value>& value) { print(key, value); })
          : (*store)->observeAll(print);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  // The callbacks use `outputMutex`, `json` and `domain` by reference, so the observer is ended
  // while these still exist.
  observer.reset();
  return 0;
}

}  // namespace nimbrel::cli

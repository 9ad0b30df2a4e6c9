#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

class DefaultsChangeMonitor;
class DefaultsDatabase;
struct KeyObserverEntry;

// A subscription to one key of one defaults domain, returned by
// `UserDefaults::observe`. Destroying it ends the subscription: once the
// destructor returns the handler is not running on another thread and will
// not be called again. It may be destroyed from inside its own handler. It
// does not keep the store it came from alive and may outlive it.
class KeyObserver {
 public:
  ~KeyObserver();
  KeyObserver(const KeyObserver&) = delete;
  KeyObserver& operator=(const KeyObserver&) = delete;

  const std::string& domain() const;
  const std::string& key() const;

 private:
  friend class UserDefaults;
  KeyObserver(std::shared_ptr<KeyObserverEntry> entry,
              std::shared_ptr<DefaultsChangeMonitor> monitor);

  std::shared_ptr<KeyObserverEntry> entry_;
  // Keeps other processes' changes of the file coming; null in memory.
  std::shared_ptr<DefaultsChangeMonitor> monitor_;
};

// The user-defaults store: typed property-list values by string key, kept in
// one SQLite database per domain (`<directory>/<domain>.sqlite3`). A value
// keeps its kind: an integer 1 reads back as an integer, never as true.
//
// Every object is safe to use from any thread. Several objects of one domain,
// in this process or in others, may read and write at once; each write is one
// statement, so writers of different keys never lose each other's changes.
// Reads go to the database every time (through prepared statements), so
// changes made by other processes are seen at once.
class UserDefaults {
 public:
  using Handler = std::function<void(const std::optional<Value>& newValue)>;
  using DomainHandler =
      std::function<void(const std::string& key, const std::optional<Value>& newValue)>;

  // Opens (creating when missing) the store of `domain` in `directory`, by
  // default `defaultDirectory()`. The directory is created with mode 0700.
  // Fails with a `UserDefaultsError` when the domain is not a safe file name
  // (empty, ".", "..", or holding "/" or NUL), when the file is not a database
  // (the error names the file) or was written in a newer format; with a
  // `SystemError` when the directory cannot be created or the file opened.
  static Result<std::unique_ptr<UserDefaults>> open(
      std::string domain, std::optional<std::filesystem::path> directory = {});

  // A store of `domain` kept in memory only, gone with the object. Observers
  // of `domain` are told of its changes like those of any other store.
  static std::unique_ptr<UserDefaults> inMemory(std::string domain);

  // The process's standard store, made once on first use (thread-safe) and
  // kept for the life of the process: the domain of the main bundle's
  // identifier, else the process name, in `defaultDirectory()`. When that
  // store cannot be opened it writes one line to stderr and answers from an
  // empty in-memory store instead; it never fails.
  static UserDefaults& standard();

  // Where stores live: $NIMBREL_DEFAULTS_DIR when set and not empty, else
  // $XDG_CONFIG_HOME/nimbrel/defaults (an absolute XDG_CONFIG_HOME only),
  // else ~/.config/nimbrel/defaults. Fails when no home directory is known.
  static Result<std::filesystem::path> defaultDirectory();

  // Checks that `domain` can name a store file inside the directory.
  static Result<void> validateDomain(std::string_view domain);

  // The database file of `domain` in `directory` (default
  // `defaultDirectory()`); fails as `validateDomain` does. Touches nothing.
  static Result<std::filesystem::path> databasePath(
      std::string_view domain, std::optional<std::filesystem::path> directory = {});

  // The names of the domains that hold at least one key in `directory`
  // (default `defaultDirectory()`), sorted. A store file that cannot be read
  // is listed too, so that reading it reports why. A missing directory has
  // no domains.
  static Result<std::vector<std::string>> domains(
      std::optional<std::filesystem::path> directory = {});

  // Removes every key of `domain` (observers in this process are told of
  // each); false when the domain has no store file. The file itself stays, so
  // a process that has the domain open goes on writing to the same database.
  static Result<bool> removeDomain(std::string_view domain,
                                   std::optional<std::filesystem::path> directory = {});

  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& domain() const { return domain_; }
  // The database file; empty for an in-memory store.
  const std::filesystem::path& path() const { return path_; }

  // The value under `key`, or nothing when absent. A storage failure reads as
  // absent; use `fetch` to tell the two apart.
  std::optional<Value> object(std::string_view key) const;
  // The value under `key`, nothing when absent, or the storage failure.
  Result<std::optional<Value>> fetch(std::string_view key) const;

  // Coercing reads, as the platform's store answers them:
  // integer: missing or non-numeric 0; a real truncated toward zero
  // (saturating); a boolean 0 or 1; a string parsed from its leading number
  // ("12abc" gives 12).
  std::int64_t integer(std::string_view key) const;
  // doubleValue: missing 0; integers and booleans converted; a string parsed
  // from its leading number.
  double doubleValue(std::string_view key) const;
  // boolean: missing false; a number true when nonzero; a string true when,
  // after blanks, a sign and leading zeros, it starts with Y, y, T, t or a
  // digit 1-9 ("YES", "true", "1").
  bool boolean(std::string_view key) const;
  // string: a string as it is; a number or boolean as its text ("2", "1.5",
  // "1"); nothing for other kinds or a missing key.
  std::optional<std::string> string(std::string_view key) const;

  // Stores `value` under `key`, keeping its kind. A null value removes the
  // key, as storing nil does on the platform. Nested arrays and dictionaries
  // may hold null. Observers of the key are told on the calling thread after
  // the write has committed. Fails with the storage error, writing nothing.
  Result<void> set(std::string_view key, const Value& value);
  // Removes `key`; observers are told (with nothing) only when it was there.
  Result<void> remove(std::string_view key);
  // Removes every key, telling the observers of each; how many there were.
  Result<std::size_t> removeAll();

  // A snapshot of all keys and values, ordered by key (byte order).
  Result<Dictionary> dictionaryRepresentation() const;

  // Calls `handler` with the new value (nothing when removed) after every
  // change of `key` in this domain made through any `UserDefaults` object of
  // this process, synchronously on the thread that made the change, after it
  // committed. Changes that other processes commit to this store's file reach
  // it too, on the file's `DefaultsChangeMonitor` thread, within about
  // `DefaultsChangeMonitor::kCheckInterval` (not for an in-memory store; when
  // the monitor cannot open the file, one line goes to stderr and only this
  // process's changes are seen). Each change is announced once. Handlers may
  // read and write the store. The subscription lasts while the returned
  // token does.
  [[nodiscard]] std::unique_ptr<KeyObserver> observe(std::string key, Handler handler) const;
  // As `observe`, for every key of the domain: `handler` also gets the key.
  // The returned token's `key()` is empty.
  [[nodiscard]] std::unique_ptr<KeyObserver> observeAll(DomainHandler handler) const;

 private:
  UserDefaults(std::string domain, std::filesystem::path path,
               std::unique_ptr<DefaultsDatabase> database);

  void notify(const std::string& key, const std::optional<Value>& value) const;
  std::unique_ptr<KeyObserver> subscribe(std::optional<std::string> key,
                                         DomainHandler handler) const;

  std::string domain_;
  std::filesystem::path path_;
  mutable std::mutex mutex_;  // guards database_ (its statements are not reentrant)
  std::unique_ptr<DefaultsDatabase> database_;
};

}  // namespace nimbrel

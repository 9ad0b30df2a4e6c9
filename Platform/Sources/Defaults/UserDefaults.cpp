/*
 * Implements the settings store of one domain on a SQLite file, or in memory when the path is
 * empty. Opening goes from a validated domain to a file path, its directory and then a database
 * connection. Typed reads fetch the value under mutex_ and coerce it afterwards. Changes are
 * written and recorded with the change monitor under the same lock, then announced through the
 * process-wide observer registry once it is released, so they also reach observers added through
 * other store objects of the domain.
 */
#include "Defaults/UserDefaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "Bundle/Bundle.h"
#include "Bundle/ProcessInfo.h"
#include "Defaults/DefaultsChangeMonitor.h"
#include "Defaults/DefaultsDatabase.h"
#include "Defaults/KeyObserverRegistry.h"
#include "Defaults/UserDefaultsError.h"
#include "Defaults/ValueCoercion.h"
#include "FileSystem/BaseDirectories.h"
#include "FileSystem/Directories.h"
#include "Foundation/SystemError.h"

namespace nimbrel {
namespace {

constexpr std::string_view kFileExtension = ".sqlite3";
// Leaves room within NAME_MAX for the extension and the suffixes of SQLite's
// side files ("-journal", "-wal", "-shm").
constexpr std::size_t kMaximumDomainLength = 200;

// An empty variable counts as unset, so an empty NIMBREL_DEFAULTS_DIR falls through to the config
// directory.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

Result<std::filesystem::path> resolveDirectory(
    const std::optional<std::filesystem::path>& directory) {
  if (directory) return *directory;
  return UserDefaults::defaultDirectory();
}

}  // namespace

// Holding the monitor keeps it alive as long as the subscription. It is null for a store in memory
// or when it could not be acquired.
KeyObserver::KeyObserver(std::shared_ptr<KeyObserverEntry> entry,
                         std::shared_ptr<DefaultsChangeMonitor> monitor)
    : entry_(std::move(entry)), monitor_(std::move(monitor)) {}

// Waits for a handler running on another thread, so do not destroy an observer while holding a
// lock that its handler takes. The monitor is released only after the removal, since members go
// after the body.
KeyObserver::~KeyObserver() { KeyObserverRegistry::shared().remove(entry_); }

const std::string& KeyObserver::domain() const { return entry_->domain; }
const std::string& KeyObserver::key() const { return entry_->key; }

UserDefaults::UserDefaults(std::string domain, std::filesystem::path path,
                           std::unique_ptr<DefaultsDatabase> database)
    : domain_(std::move(domain)), path_(std::move(path)), database_(std::move(database)) {}

// Defined here because unique_ptr needs the complete DefaultsDatabase type to delete it.
UserDefaults::~UserDefaults() = default;

// The domain becomes a file name, so whatever would name another directory or cut the name short
// is refused. The length counts bytes: 200, plus 8 for the extension and 8 for "-journal", makes
// at most 216.
Result<void> UserDefaults::validateDomain(std::string_view domain) {
  std::string problem;
  if (domain.empty()) {
    problem = "it is empty";
  } else if (domain == "." || domain == "..") {
    problem = "it names a directory";
  } else if (domain.find('/') != std::string_view::npos) {
    problem = "it contains \"/\"";
  } else if (domain.find('\0') != std::string_view::npos) {
    problem = "it contains a NUL character";
  } else if (domain.size() > kMaximumDomainLength) {
    problem = "it is longer than " + std::to_string(kMaximumDomainLength) + " bytes";
  } else {
    return success();
  }
  std::string shown(domain);
  // A NUL would end the message early wherever it is printed as a C string.
  for (char& c : shown) {
    if (c == '\0') c = '?';
  }
  return UserDefaultsError(UserDefaultsError::Code::invalidDomain,
                           "The defaults domain \"" + shown + "\" is not valid: " + problem);
}

Result<std::filesystem::path> UserDefaults::defaultDirectory() {
  // The override is used as it stands, without the "defaults" subdirectory added below.
  if (auto overridden = environment("NIMBREL_DEFAULTS_DIR"))
    return std::filesystem::path(*overridden);
  auto config = applicationDirectory(BaseDirectory::config);
  if (!config) {
    return UserDefaultsError(UserDefaultsError::Code::storage,
                             "Cannot find the defaults directory: neither NIMBREL_DEFAULTS_DIR, "
                             "XDG_CONFIG_HOME nor a home directory is known");
  }
  return *config / "defaults";
}

Result<std::filesystem::path> UserDefaults::databasePath(
    std::string_view domain, std::optional<std::filesystem::path> directory) {
  if (auto valid = validateDomain(domain); !valid) return valid.error();
  auto base = resolveDirectory(directory);
  if (!base) return base;
  // The extension is appended as text because replace_extension would drop the last part of a
  // dotted domain such as "org.example.app".
  return *base / (std::string(domain) + std::string(kFileExtension));
}

Result<std::unique_ptr<UserDefaults>> UserDefaults::open(
    std::string domain, std::optional<std::filesystem::path> directory) {
  auto file = databasePath(domain, std::move(directory));
  if (!file) return file.error();
  // SQLite creates a missing file but not its directory, so this must come before the database is
  // opened.
  if (auto made = createDirectories(file->parent_path(), 0700); !made) return made.error();
  auto database = DefaultsDatabase::open(*file);
  if (!database) return database.error();
  return std::unique_ptr<UserDefaults>(
      new UserDefaults(std::move(domain), std::move(file).value(), std::move(database).value()));
}

// The empty path tells subscribe that there is no file to monitor. Observers go by domain name
// alone, so changes made here also reach those of a file-backed store with the same domain.
std::unique_ptr<UserDefaults> UserDefaults::inMemory(std::string domain) {
  return std::unique_ptr<UserDefaults>(
      new UserDefaults(std::move(domain), {}, DefaultsDatabase::openInMemory()));
}

UserDefaults& UserDefaults::standard() {
  // Never destroyed: other threads may still read settings during exit.
  static UserDefaults* const store = [] {
    std::string domain = Bundle::main().bundleIdentifier().value_or(ProcessInfo::processName());
    // Runs once, on the first call, while concurrent callers wait for the static. A failed open is
    // not retried: the process keeps the store in memory, and its settings end with the process.
    // The domain is copied here because the fallback still needs it.
    auto opened = open(domain);
    if (opened) return std::move(opened).value().release();
    std::fprintf(stderr, "%s: cannot open the standard defaults store, using an empty one: %s\n",
                 ProcessInfo::processName().c_str(), opened.error().description().c_str());
    return inMemory(std::move(domain)).release();
  }();
  return *store;
}

Result<std::vector<std::string>> UserDefaults::domains(
    std::optional<std::filesystem::path> directory) {
  auto base = resolveDirectory(directory);
  if (!base) return base.error();
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator entries(*base, error);
  if (error) {
    // A directory that does not exist yet means no domains, not a failure.
    if (error == std::errc::no_such_file_or_directory) return names;
    return SystemError(error.value(), "opendir", base->string());
  }
  for (const auto& entry : entries) {
    const std::string fileName = entry.path().filename().string();
    // The "<=" also skips a file named just ".sqlite3", whose domain would be empty. Side files
    // such as "a.sqlite3-wal" fail the suffix comparison.
    if (fileName.size() <= kFileExtension.size() ||
        fileName.compare(fileName.size() - kFileExtension.size(), kFileExtension.size(),
                         kFileExtension) != 0) {
      continue;
    }
    std::string domain = fileName.substr(0, fileName.size() - kFileExtension.size());
    if (!validateDomain(domain)) continue;
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;
    // A store that cannot be probed is listed, so reading it says why.
    auto database = DefaultsDatabase::openExisting(entry.path());
    if (database) {
      // removeDomain empties a store but leaves its file, so a file without keys is not listed.
      auto empty = (*database)->isEmpty();
      if (empty && *empty) continue;
    }
    names.push_back(std::move(domain));
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<bool> UserDefaults::removeDomain(std::string_view domain,
                                        std::optional<std::filesystem::path> directory) {
  // The directory is copied, not moved, because open needs it again below.
  auto file = databasePath(domain, directory);
  if (!file) return file.error();
  std::error_code error;
  // Checked first because open would create the missing file.
  if (!std::filesystem::exists(*file, error)) return false;
  auto store = open(std::string(domain), std::move(directory));
  if (!store) return store.error();
  // Removing the keys instead of the file lets observers hear of each one and leaves other
  // connections on the same file.
  auto removed = (*store)->removeAll();
  if (!removed) return removed.error();
  return *removed > 0;
}

Result<std::optional<Value>> UserDefaults::fetch(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return database_->read(key);
}

// A failed read looks the same as a missing key here; fetch is what tells them apart.
std::optional<Value> UserDefaults::object(std::string_view key) const {
  auto value = fetch(key);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

std::int64_t UserDefaults::integer(std::string_view key) const {
  return coerceToInteger(object(key));
}

double UserDefaults::doubleValue(std::string_view key) const { return coerceToDouble(object(key)); }

bool UserDefaults::boolean(std::string_view key) const { return coerceToBoolean(object(key)); }

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  return coerceToString(object(key));
}

// A null is never stored, as the database does not accept one: setting null removes the key.
Result<void> UserDefaults::set(std::string_view key, const Value& value) {
  if (value.isNull()) return remove(key);
  {
    // Declared before the lock, so it is destroyed after the mutex is released. A failed write
    // returns before the change is recorded or announced.
    auto local = DefaultsChangeMonitor::LocalChange::begin(path_);
    std::lock_guard lock(mutex_);
    if (auto written = database_->write(key, value); !written) return written;
    local.record(std::string(key), value);
  }
  // Runs without mutex_, so a handler can read or write this store without deadlock. Setting an
  // equal value notifies too, as nothing compares it with the old one.
  notify(std::string(key), value);
  return success();
}

Result<void> UserDefaults::remove(std::string_view key) {
  bool removed = false;
  {
    auto local = DefaultsChangeMonitor::LocalChange::begin(path_);
    std::lock_guard lock(mutex_);
    auto result = database_->remove(key);
    if (!result) return result.error();
    removed = *result;
    local.record(std::string(key), std::nullopt);
  }
  // Removing a key that was not there succeeds, but observers are not called.
  if (removed) notify(std::string(key), std::nullopt);
  return success();
}

Result<std::size_t> UserDefaults::removeAll() {
  std::vector<std::string> removed;
  {
    auto local = DefaultsChangeMonitor::LocalChange::begin(path_);
    std::lock_guard lock(mutex_);
    auto keys = database_->removeAll();
    if (!keys) return keys.error();
    removed = std::move(keys).value();
    for (const std::string& key : removed) local.record(key, std::nullopt);
  }
  // The keys were moved into a local list, so a handler that sets one of them again disturbs
  // neither this loop nor the count returned.
  for (const std::string& key : removed) notify(key, std::nullopt);
  return removed.size();
}

Result<Dictionary> UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return database_->readAll();
}

std::unique_ptr<KeyObserver> UserDefaults::observe(std::string key, Handler handler) const {
  precondition(static_cast<bool>(handler), "UserDefaults::observe without a handler");
  // Drops the key argument, which the subscription already fixes.
  return subscribe(std::move(key),
                   [handler = std::move(handler)](
                       const std::string&, const std::optional<Value>& value) { handler(value); });
}

std::unique_ptr<KeyObserver> UserDefaults::observeAll(DomainHandler handler) const {
  precondition(static_cast<bool>(handler), "UserDefaults::observeAll without a handler");
  return subscribe(std::nullopt, std::move(handler));
}

std::unique_ptr<KeyObserver> UserDefaults::subscribe(std::optional<std::string> key,
                                                     DomainHandler handler) const {
  std::shared_ptr<DefaultsChangeMonitor> monitor;
  if (!path_.empty()) {
    auto acquired = DefaultsChangeMonitor::acquire(domain_, path_);
    if (acquired) {
      monitor = std::move(acquired).value();
    } else {
      // Only a warning: the subscription still hears changes made within this process.
      std::fprintf(stderr, "%s: changes of %s made by other processes will not be seen: %s\n",
                   ProcessInfo::processName().c_str(), path_.c_str(),
                   acquired.error().description().c_str());
    }
  }
  // Shared by the registry and the returned KeyObserver, whose destruction ends the subscription,
  // so the caller must keep the result. The entry has its own copy of the domain and no pointer to
  // this store.
  auto entry = std::make_shared<KeyObserverEntry>(domain_, std::move(key), std::move(handler));
  KeyObserverRegistry::shared().add(entry);
  return std::unique_ptr<KeyObserver>(new KeyObserver(std::move(entry), std::move(monitor)));
}

void UserDefaults::notify(const std::string& key, const std::optional<Value>& value) const {
  KeyObserverRegistry::shared().notify(domain_, key, value);
}

}  // namespace nimbrel

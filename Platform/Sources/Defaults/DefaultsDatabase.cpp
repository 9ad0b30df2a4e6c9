#include "Defaults/DefaultsDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "Defaults/StoredValueCodec.h"
#include "Defaults/UserDefaultsError.h"
#include "Foundation/SystemError.h"

namespace nimbrel {
namespace {

// Must agree with the user_version written by kCreateSchema: setUp creates the schema below this
// number and refuses a file above it.
constexpr int kFormatVersion = 1;
// Long enough to outwait any other writer (each holds the lock for one
// statement); short enough that a stuck lock shows up as an error.
constexpr int kBusyTimeoutMilliseconds = 10'000;

// BEGIN IMMEDIATE takes the write lock at the start, and IF NOT EXISTS lets a second process that
// also saw version 0 run the script without harm. The table and its version number commit
// together. The value column has no declared type, so SQLite keeps each value in the storage class
// it was bound with, which decodeRow checks.
constexpr const char* kCreateSchema =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS defaults("
    "  key TEXT PRIMARY KEY NOT NULL,"
    "  kind TEXT NOT NULL,"
    "  value"
    ") WITHOUT ROWID;"
    "PRAGMA user_version = 1;"
    "COMMIT;";

// The kind column's texts, in `Value::Kind` order.
constexpr std::string_view kKindNames[] = {"null", "boolean", "integer", "real",      "string",
                                           "data", "date",    "array",   "dictionary"};

std::string_view kindName(Value::Kind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

// Starts at 1, so a row whose kind is "null" counts as unknown; write refuses null values in the
// same way.
std::optional<Value::Kind> kindNamed(std::string_view name) {
  for (std::size_t i = 1; i < std::size(kKindNames); ++i) {
    if (kKindNames[i] == name) return static_cast<Value::Kind>(i);
  }
  return std::nullopt;
}

// Resets a statement when the step that used it ends, so no read
// transaction stays open between calls (it would pin an old snapshot).
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  // The bindings point into memory of the caller, which may be gone after the call, so they are
  // cleared as well. The result of the reset is not needed: it repeats the error of the last step,
  // which the caller has already seen.
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* statement_;
};

// SQLITE_STATIC means SQLite does not copy the bytes, so `text` must stay alive and unchanged
// until the statement has been stepped. The length is passed along, so no terminating zero is
// needed.
int bindText(sqlite3_stmt* statement, int index, std::string_view text) {
  // A null pointer would bind SQL NULL, not an empty text.
  return sqlite3_bind_text64(statement, index, text.empty() ? "" : text.data(), text.size(),
                             SQLITE_STATIC, SQLITE_UTF8);
}

// As in bindText, the bytes are not copied. Empty data gets a non-null pointer so that it is
// stored as a blob of length zero; SQL NULL would fail the type check in decodeRow.
int bindBlob(sqlite3_stmt* statement, int index, const Data& bytes) {
  static const std::uint8_t empty = 0;
  return sqlite3_bind_blob64(statement, index, bytes.empty() ? &empty : bytes.data(), bytes.size(),
                             SQLITE_STATIC);
}

std::string columnText(sqlite3_stmt* statement, int column) {
  // The text is fetched before its size, because fetching may convert the value and change its
  // length in bytes. The copy is needed since the pointer ends with the next step or reset.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  const int size = sqlite3_column_bytes(statement, column);
  return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

// "file:" and the path with the characters a URI gives meaning to escaped.
std::string fileURI(const std::filesystem::path& file) {
  std::string uri = "file:";
  for (const char c : file.string()) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      uri += '%';
      uri += kDigits[byte >> 4];
      uri += kDigits[byte & 0xF];
    } else {
      uri += c;
    }
  }
  return uri;
}

// Whether opening failed for want of write access (to the file or to the
// directory where the side files go).
bool cannotWrite(const Error& error) {
  if (const auto* system = error.as<SystemError>()) {
    const int value = system->errnoValue();
    return value == EACCES || value == EPERM || value == EROFS;
  }
  if (const auto* defaults = error.as<UserDefaultsError>()) {
    const int primary = defaults->sqliteCode() & 0xFF;
    return primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_PERM;
  }
  return false;
}

// Whether this process (its effective user) may write `file` and the side
// files next to it: its directory, or side files already there that it may
// write. SQLite's last system error is not a reliable witness: after a
// refused open it may name a side file it only probed (ENOENT), so a store
// that cannot be written is also told by asking. A link is judged by the
// file it leads to, where SQLite keeps the side files.
bool mayWrite(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::path target = std::filesystem::weakly_canonical(file, ignored);
  if (target.empty()) target = file;
  const auto writable = [](const std::filesystem::path& path, int mode) {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
  };
  if (!writable(target, W_OK)) return false;
  const std::filesystem::path directory =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (writable(directory, W_OK | X_OK)) return true;
  return writable(target.string() + "-wal", W_OK) && writable(target.string() + "-shm", W_OK);
}

}  // namespace

DefaultsDatabase::DefaultsDatabase(sqlite3* connection, std::filesystem::path file)
    : connection_(connection), file_(std::move(file)) {}

// Statements go before the connection they belong to. Finalizing or closing null does nothing, so
// an object whose opening stopped halfway is destroyed the same way.
DefaultsDatabase::~DefaultsDatabase() {
  for (sqlite3_stmt* statement :
       {select_, upsert_, delete_, selectAll_, deleteAll_, any_, dataVersion_}) {
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(connection_);
}

Result<std::unique_ptr<DefaultsDatabase>> DefaultsDatabase::open(
    const std::filesystem::path& file) {
  sqlite3* connection = nullptr;
  const int code =
      sqlite3_open_v2(file.c_str(), &connection,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // The handle is owned from here on, also when opening failed.
  std::unique_ptr<DefaultsDatabase> database(new DefaultsDatabase(connection, file));
  Result<void> opened =
      code == SQLITE_OK ? database->setUp() : Result<void>(database->failure(code, "open"));
  if (opened) opened = database->prepareStatements();
  if (opened) {
    // SQLite opens a file it may not write read-only and says so only at
    // the first write, in its own words.
    database->readOnly_ = !mayWrite(file);
    return database;
  }
  // WAL needs its side files next to the store: in a directory that cannot
  // be written, an existing store is still read.
  if (::access(file.c_str(), F_OK) == 0 && (cannotWrite(opened.error()) || !mayWrite(file))) {
    database.reset();
    if (auto readOnly = openReadOnly(file)) return readOnly;
  }
  return opened.error();
}

Result<std::unique_ptr<DefaultsDatabase>> DefaultsDatabase::openReadOnly(
    const std::filesystem::path& file) {
  // Read-only WAL access works while the side files exist; without them
  // (and no way to make them) the file alone is read as immutable, which is
  // all of it: a store whose directory cannot be written has no WAL left
  // to hold newer changes, and SQLite removes a log's index only once a
  // checkpoint has moved the whole log into the file.
  Result<std::unique_ptr<DefaultsDatabase>> last = UserDefaultsError(
      UserDefaultsError::Code::storage, "Cannot open the defaults store " + file.string(), file);
  for (const char* parameter : {"mode=ro", "immutable=1"}) {
    sqlite3* connection = nullptr;
    const std::string uri = fileURI(file) + "?" + parameter;
    const int code =
        sqlite3_open_v2(uri.c_str(), &connection,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<DefaultsDatabase> database(new DefaultsDatabase(connection, file));
    database->readOnly_ = true;
    Result<void> opened =
        code == SQLITE_OK ? database->setUp() : Result<void>(database->failure(code, "open"));
    if (opened) opened = database->prepareStatements();
    if (opened) return database;
    last = opened.error();
  }
  return last;
}

// Without SQLITE_OPEN_CREATE a missing file is an error instead of a new store. setUp is not run,
// so the journal mode and the schema stay as found, and a file without the table fails in
// prepareStatements.
Result<std::unique_ptr<DefaultsDatabase>> DefaultsDatabase::openExisting(
    const std::filesystem::path& file) {
  sqlite3* connection = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &connection,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<DefaultsDatabase> database(new DefaultsDatabase(connection, file));
  if (code != SQLITE_OK) return database->failure(code, "open");
  // Both settings belong to the connection, not to the file, so they are made here in place of
  // setUp.
  sqlite3_extended_result_codes(connection, 1);
  sqlite3_busy_timeout(connection, kBusyTimeoutMilliseconds);
  if (auto prepared = database->prepareStatements(); !prepared) return prepared.error();
  return database;
}

// The empty path marks a store as in memory: setUp then leaves out the journal settings and error
// texts name it ":memory:". Failures end the program, so callers get a plain pointer and no
// Result.
std::unique_ptr<DefaultsDatabase> DefaultsDatabase::openInMemory() {
  sqlite3* connection = nullptr;
  const int code =
      sqlite3_open_v2(":memory:", &connection,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<DefaultsDatabase> database(new DefaultsDatabase(connection, {}));
  // A private in-memory database fails only when memory runs out.
  if (code != SQLITE_OK) fatalError("Cannot open an in-memory defaults database");
  if (auto setUp = database->setUp(); !setUp) fatalError(setUp.error().description());
  if (auto prepared = database->prepareStatements(); !prepared) {
    fatalError(prepared.error().description());
  }
  return database;
}

Result<void> DefaultsDatabase::setUp() {
  sqlite3_extended_result_codes(connection_, 1);
  sqlite3_busy_timeout(connection_, kBusyTimeoutMilliseconds);

  // The first statement reads the file header, so a file that is not a
  // database fails here with SQLITE_NOTADB.
  // Two processes creating the store at once: turning on WAL needs the
  // exclusive lock, and SQLite answers SQLITE_BUSY at once, without the busy
  // handler, where waiting could deadlock (one holds a read lock and wants
  // to write). The statement is tried again, for as long as the busy timeout.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMilliseconds);
  auto pragmaValue = [this, deadline](const char* sql) -> Result<std::string> {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(connection_, sql, -1, &statement, nullptr);
    if (code != SQLITE_OK) {
      sqlite3_finalize(statement);
      return failure(code, "open");
    }
    for (auto pause = std::chrono::milliseconds(1);;
         pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
      code = sqlite3_step(statement);
      if ((code & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) break;
      sqlite3_reset(statement);
      std::this_thread::sleep_for(pause);
    }
    std::string value = code == SQLITE_ROW ? columnText(statement, 0) : std::string();
    sqlite3_finalize(statement);
    if (code != SQLITE_ROW && code != SQLITE_DONE) return failure(code, "open");
    return value;
  };

  if (!file_.empty() && !readOnly_) {
    auto mode = pragmaValue("PRAGMA journal_mode = WAL");
    if (!mode) return mode.error();
    // NORMAL is durable against a crash of the process, which is what
    // settings need, and saves an fsync per write in WAL mode.
    if (auto synchronous = pragmaValue("PRAGMA synchronous = NORMAL"); !synchronous) {
      return synchronous.error();
    }
  }
  auto version = pragmaValue("PRAGMA user_version");
  if (!version) return version.error();
  const int stored = std::atoi(version->c_str());
  if (stored > kFormatVersion) {
    const std::string name = file_.empty() ? std::string(":memory:") : file_.string();
    return UserDefaultsError(UserDefaultsError::Code::unsupportedFormat,
                             "The defaults store " + name + " has format version " +
                                 std::to_string(stored) + ", newer than this program reads (" +
                                 std::to_string(kFormatVersion) + ")",
                             file_);
  }
  if (stored < kFormatVersion && readOnly_) return readOnlyFailure();
  if (stored < kFormatVersion) {
    const int code = sqlite3_exec(connection_, kCreateSchema, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
      Error error = failure(code, "set up");
      if (sqlite3_get_autocommit(connection_) == 0) {
        sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
      }
      return error;
    }
  }
  return success();
}

// A failure leaves the remaining slots unprepared; the destructor finalizes those that were
// filled.
Result<void> DefaultsDatabase::prepareStatements() {
  struct Statement {
    sqlite3_stmt** slot;
    const char* sql;
  };
  // Where kind and value are selected, value must directly follow kind, as decodeRow finds it at
  // the next column. The parameter numbers are the indexes that read, write and remove bind.
  const Statement statements[] = {
      {&select_, "SELECT kind, value FROM defaults WHERE key = ?1"},
      {&upsert_,
       "INSERT INTO defaults(key, kind, value) VALUES (?1, ?2, ?3) "
       "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value"},
      {&delete_, "DELETE FROM defaults WHERE key = ?1"},
      {&selectAll_, "SELECT key, kind, value FROM defaults ORDER BY key"},
      {&deleteAll_, "DELETE FROM defaults RETURNING key"},
      {&any_, "SELECT EXISTS (SELECT 1 FROM defaults)"},
      {&dataVersion_, "PRAGMA data_version"},
  };
  for (const Statement& statement : statements) {
    const int code = sqlite3_prepare_v3(connection_, statement.sql, -1, SQLITE_PREPARE_PERSISTENT,
                                        statement.slot, nullptr);
    if (code != SQLITE_OK) return failure(code, "prepare");
  }
  return success();
}

Error DefaultsDatabase::readOnlyFailure() const {
  return UserDefaultsError(UserDefaultsError::Code::storage,
                           "Cannot write the defaults store " + file_.string() +
                               ": it is open read-only, since its directory cannot be written",
                           file_, SQLITE_READONLY);
}

// Call this before anything else touches the connection: the message and the system error number
// describe its most recent failure. In the operations, the return value is built before
// StatementUse resets the statement.
Error DefaultsDatabase::failure(int code, std::string_view operation) const {
  const std::string name = file_.empty() ? std::string(":memory:") : file_.string();
  // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xff
  // is 10, SQLITE_IOERR.
  const int primary = code & 0xff;
  if (primary == SQLITE_NOTADB) {
    return UserDefaultsError(UserDefaultsError::Code::notADatabase,
                             "The defaults store " + name + " is not a database", file_, code);
  }
  if (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
      primary == SQLITE_PERM || primary == SQLITE_FULL) {
    // File trouble is reported as the operating system's error when SQLite recorded one; with a 0
    // here it falls through to the general storage error.
    const int systemError = connection_ != nullptr ? sqlite3_system_errno(connection_) : 0;
    if (systemError != 0) return SystemError(systemError, std::string(operation), name);
  }
  const char* message = connection_ != nullptr ? sqlite3_errmsg(connection_) : sqlite3_errstr(code);
  return UserDefaultsError(
      UserDefaultsError::Code::storage,
      "Cannot " + std::string(operation) + " the defaults store " + name + ": " + message, file_,
      code);
}

// Checks the kind text against the SQLite type actually stored before it converts anything, so a
// mismatch gives a corruptValue error and not a silently converted value. A `break` in the switch
// leads to the shared error at the end. `key` is used for the error text only.
Result<Value> DefaultsDatabase::decodeRow(sqlite3_stmt* statement, int kindColumn,
                                          std::string_view key) const {
  const int valueColumn = kindColumn + 1;
  const std::string kindText = columnText(statement, kindColumn);
  // The type is asked for before the value is read, because it is no longer defined once a column
  // accessor has converted the value.
  const int type = sqlite3_column_type(statement, valueColumn);
  auto damaged = [&](const std::string& detail) {
    const std::string name = file_.empty() ? std::string(":memory:") : file_.string();
    return UserDefaultsError(
        UserDefaultsError::Code::corruptValue,
        "The value of " + std::string(key) + " in " + name + " cannot be read: " + detail, file_);
  };
  const std::optional<Value::Kind> kind = kindNamed(kindText);
  if (!kind) return damaged("unknown kind '" + kindText + "'");

  switch (*kind) {
    case Value::Kind::boolean:
      if (type != SQLITE_INTEGER) break;
      return Value(sqlite3_column_int64(statement, valueColumn) != 0);
    case Value::Kind::integer:
      if (type != SQLITE_INTEGER) break;
      return Value(static_cast<std::int64_t>(sqlite3_column_int64(statement, valueColumn)));
    case Value::Kind::real:
    case Value::Kind::date: {
      double number = 0;
      if (type == SQLITE_NULL) {
        number = std::numeric_limits<double>::quiet_NaN();  // how SQLite keeps NaN
      } else if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
        number = sqlite3_column_double(statement, valueColumn);
      } else {
        break;
      }
      if (*kind == Value::Kind::date) return Value(Date::fromSecondsSince1970(number));
      return Value(number);
    }
    case Value::Kind::string:
      if (type != SQLITE_TEXT) break;
      return Value(columnText(statement, valueColumn));
    case Value::Kind::data:
    case Value::Kind::array:
    case Value::Kind::dictionary: {
      if (type != SQLITE_BLOB) break;
      const auto* bytes =
          static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, valueColumn));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, valueColumn));
      // SQLite returns a null pointer for a blob of length zero, which becomes empty data.
      if (*kind == Value::Kind::data) {
        return Value(bytes != nullptr ? Data(bytes, bytes + size) : Data());
      }
      auto decoded = decodeStoredValue(bytes, size);
      if (!decoded) return damaged(decoded.error().description());
      // Arrays and dictionaries share one encoding, so the decoded value has to be compared with
      // the kind column; a dictionary in a row marked "array" is damaged.
      if (decoded->kind() != *kind) return damaged("the stored value is not a " + kindText);
      return decoded;
    }
    // kindNamed does not return null; the case completes the switch.
    case Value::Kind::null:
      break;
  }
  return damaged("a " + kindText + " held in a column of SQLite type " + std::to_string(type));
}

// A missing key is a success holding an empty optional, which callers can tell apart from a failed
// read. The key is the primary key, so one step is enough.
Result<std::optional<Value>> DefaultsDatabase::read(std::string_view key) {
  StatementUse use(select_);
  if (int code = bindText(select_, 1, key); code != SQLITE_OK) return failure(code, "read");
  const int code = sqlite3_step(select_);
  if (code == SQLITE_DONE) return std::optional<Value>();
  if (code != SQLITE_ROW) return failure(code, "read");
  auto value = decodeRow(select_, 0, key);
  if (!value) return value.error();
  return std::optional<Value>(std::move(value).value());
}

Result<void> DefaultsDatabase::write(std::string_view key, const Value& value) {
  precondition(!value.isNull(), "DefaultsDatabase::write of null");
  if (readOnly_) return readOnlyFailure();
  StatementUse use(upsert_);
  Data encoded;  // outlives the step: bound without copying
  int code = bindText(upsert_, 1, key);
  if (code == SQLITE_OK) code = bindText(upsert_, 2, kindName(value.kind()));
  if (code == SQLITE_OK) {
    switch (value.kind()) {
      case Value::Kind::boolean:
        code = sqlite3_bind_int64(upsert_, 3, *value.boolValue() ? 1 : 0);
        break;
      case Value::Kind::integer:
        code = sqlite3_bind_int64(upsert_, 3, *value.integerValue());
        break;
      case Value::Kind::real:
        code = sqlite3_bind_double(upsert_, 3, *value.doubleValue());
        break;
      case Value::Kind::date:
        code = sqlite3_bind_double(upsert_, 3, value.dateValue()->secondsSince1970);
        break;
      case Value::Kind::string:
        code = bindText(upsert_, 3, *value.stringValue());
        break;
      case Value::Kind::data:
        code = bindBlob(upsert_, 3, *value.dataValue());
        break;
      case Value::Kind::array:
      case Value::Kind::dictionary: {
        auto bytes = encodeStoredValue(value);
        if (!bytes) return bytes.error();
        encoded = std::move(bytes).value();
        code = bindBlob(upsert_, 3, encoded);
        break;
      }
      case Value::Kind::null:
        break;
    }
  }
  if (code != SQLITE_OK) return failure(code, "write");
  code = sqlite3_step(upsert_);
  if (code != SQLITE_DONE) return failure(code, "write");
  return success();
}

Result<bool> DefaultsDatabase::remove(std::string_view key) {
  if (readOnly_) return readOnlyFailure();
  StatementUse use(delete_);
  if (int code = bindText(delete_, 1, key); code != SQLITE_OK) return failure(code, "write");
  const int code = sqlite3_step(delete_);
  if (code != SQLITE_DONE) return failure(code, "write");
  return sqlite3_changes(connection_) > 0;
}

Result<std::vector<std::string>> DefaultsDatabase::removeAll() {
  if (readOnly_) return readOnlyFailure();
  StatementUse use(deleteAll_);
  std::vector<std::string> keys;
  int code = SQLITE_OK;
  // Every row is deleted by the first step; the later steps only hand out
  // the RETURNING rows.
  while ((code = sqlite3_step(deleteAll_)) == SQLITE_ROW) keys.push_back(columnText(deleteAll_, 0));
  if (code != SQLITE_DONE) return failure(code, "write");
  return keys;
}

// Reads all rows with one statement, so they come from one state of the database, ordered by key.
// A single row that cannot be decoded fails the whole read.
Result<Dictionary> DefaultsDatabase::readAll() {
  StatementUse use(selectAll_);
  Dictionary entries;
  int code = SQLITE_OK;
  while ((code = sqlite3_step(selectAll_)) == SQLITE_ROW) {
    std::string key = columnText(selectAll_, 0);
    auto value = decodeRow(selectAll_, 1, key);
    if (!value) return value.error();
    // The primary key rules out a repeated key among these rows.
    entries.appendUnchecked(std::move(key), std::move(value).value());
  }
  // The loop also ends on an error, so the entries count as complete only after SQLITE_DONE.
  if (code != SQLITE_DONE) return failure(code, "read");
  return entries;
}

Result<bool> DefaultsDatabase::isEmpty() {
  StatementUse use(any_);
  const int code = sqlite3_step(any_);
  // SELECT EXISTS yields one row holding 0 or 1 even for an empty table, so any other result is a
  // failure.
  if (code != SQLITE_ROW) return failure(code, "read");
  return sqlite3_column_int(any_, 0) == 0;
}

// The number changes when another connection commits to the file, including one in this process,
// but not for commits made through this connection. Only a comparison with an earlier number from
// the same connection has a meaning.
Result<std::int64_t> DefaultsDatabase::dataVersion() {
  StatementUse use(dataVersion_);
  const int code = sqlite3_step(dataVersion_);
  if (code != SQLITE_ROW) return failure(code, "read");
  return static_cast<std::int64_t>(sqlite3_column_int64(dataVersion_, 0));
}

}  // namespace nimbrel

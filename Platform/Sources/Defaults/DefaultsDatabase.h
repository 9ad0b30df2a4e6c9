#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace nimbrel {

// One SQLite connection to the store of one domain, with its statements
// prepared once. Not thread-safe: `UserDefaults` serialises its use.
//
// File format (user_version 1):
//   CREATE TABLE defaults(
//     key   TEXT PRIMARY KEY NOT NULL,
//     kind  TEXT NOT NULL,  -- boolean, integer, real, string, data, date,
//                           -- array or dictionary
//     value                 -- no declared type, so SQLite keeps what is bound:
//   ) WITHOUT ROWID;        --   boolean, integer: INTEGER (0/1 for booleans)
//                           --   real: REAL (NULL for NaN, which SQLite cannot hold)
//                           --   date: REAL seconds since 1970
//                           --   string: TEXT; data: BLOB
//                           --   array, dictionary: BLOB of StoredValueCodec
// The database runs in WAL mode so readers never block the writer; every
// change is a single statement, so concurrent writers of different keys,
// in any process, cannot lose each other's changes.
class DefaultsDatabase {
 public:
  // Opens or creates `file`, setting up the schema when it is new. An
  // existing store that cannot be opened for writing (its directory, where
  // WAL keeps its side files, or the file itself is not writable) is opened
  // read-only instead: reads work, and every write fails with a
  // UserDefaultsError saying the store is read-only.
  static Result<std::unique_ptr<DefaultsDatabase>> open(const std::filesystem::path& file);
  // Opens `file` only when it exists, without setting anything up; for
  // probing stores (`isEmpty`).
  static Result<std::unique_ptr<DefaultsDatabase>> openExisting(const std::filesystem::path& file);
  // A private database in memory.
  static std::unique_ptr<DefaultsDatabase> openInMemory();

  ~DefaultsDatabase();
  DefaultsDatabase(const DefaultsDatabase&) = delete;
  DefaultsDatabase& operator=(const DefaultsDatabase&) = delete;

  Result<std::optional<Value>> read(std::string_view key);
  // `value` must not be null.
  Result<void> write(std::string_view key, const Value& value);
  // True when the key was there.
  Result<bool> remove(std::string_view key);
  // The keys that were removed.
  Result<std::vector<std::string>> removeAll();
  Result<Dictionary> readAll();
  Result<bool> isEmpty();
  // SQLite's change counter of this connection (`PRAGMA data_version`): it
  // moves whenever another connection, in any process, commits a change.
  Result<std::int64_t> dataVersion();

 private:
  DefaultsDatabase(sqlite3* connection, std::filesystem::path file);

  static Result<std::unique_ptr<DefaultsDatabase>> openReadOnly(const std::filesystem::path& file);
  Result<void> setUp();
  Error readOnlyFailure() const;
  Result<void> prepareStatements();
  Error failure(int code, std::string_view operation) const;
  Result<Value> decodeRow(sqlite3_stmt* statement, int kindColumn, std::string_view key) const;

  sqlite3* connection_;
  std::filesystem::path file_;  // empty in memory
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* selectAll_ = nullptr;
  sqlite3_stmt* deleteAll_ = nullptr;
  sqlite3_stmt* any_ = nullptr;
  sqlite3_stmt* dataVersion_ = nullptr;
  bool readOnly_ = false;
};

}  // namespace nimbrel

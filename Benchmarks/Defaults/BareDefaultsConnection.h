/*
 * Runs one prepared SELECT and one prepared upsert against the defaults table of an existing
 * database file, with no layer between the caller and SQLite. Both statements are prepared once
 * and rebound on each call, so callers check ok() first and use the object from one thread at a
 * time.
 */
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace nimbrel::bench {

// The store's statements on a connection of its own, set up as the store
// sets up its own.
class BareConnection {
 public:
  explicit BareConnection(const std::filesystem::path& file) {
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(db_, 10'000);
    sqlite3_exec(db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_prepare_v3(db_, "SELECT kind, value FROM defaults WHERE key = ?1", -1,
                       SQLITE_PREPARE_PERSISTENT, &select_, nullptr);
    sqlite3_prepare_v3(
        db_,
        "INSERT INTO defaults(key, kind, value) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value",
        -1, SQLITE_PREPARE_PERSISTENT, &upsert_, nullptr);
  }
  ~BareConnection() {
    sqlite3_finalize(select_);
    sqlite3_finalize(upsert_);
    sqlite3_close_v2(db_);
  }
  BareConnection(const BareConnection&) = delete;
  BareConnection& operator=(const BareConnection&) = delete;

  // A failed prepare leaves its pointer null, so a missing defaults table shows up here too.
  bool ok() const { return select_ != nullptr && upsert_ != nullptr; }

  std::int64_t read(const std::string& key) {
    sqlite3_bind_text64(select_, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    std::int64_t value = 0;
    // A missing key yields 0, the same as a stored 0.
    if (sqlite3_step(select_) == SQLITE_ROW) value = sqlite3_column_int64(select_, 1);
    // Resetting ends the implicit read transaction and readies the statement for the next key.
    sqlite3_reset(select_);
    sqlite3_clear_bindings(select_);
    return value;
  }

  bool write(const std::string& key, std::int64_t value) {
    sqlite3_bind_text64(upsert_, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(upsert_, 2, "integer", 7, SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(upsert_, 3, value);
    const bool done = sqlite3_step(upsert_) == SQLITE_DONE;
    sqlite3_reset(upsert_);
    sqlite3_clear_bindings(upsert_);
    return done;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
};

}  // namespace nimbrel::bench

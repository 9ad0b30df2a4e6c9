#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Foundation/Error.h"

namespace nimbrel {

// A failure of the user-defaults store that is not a plain system error: a
// domain that cannot name a file, a store file that is not a database or is
// damaged, or a value the store cannot hold. Immutable; safe to share.
class UserDefaultsError final : public ErrorProtocol {
 public:
  enum class Code : std::int64_t {
    invalidDomain = 1,      // the domain is not a safe file name
    notADatabase = 2,       // the store file is not an SQLite database
    unsupportedFormat = 3,  // the store was written by a newer format version
    storage = 4,            // SQLite failed (busy past the timeout, damaged file, full disk, ...)
    corruptValue = 5,       // a stored value cannot be decoded
    unsupportedValue = 6,   // a value the store cannot hold (nested too deep, too large)
  };

  // `path` is the store file concerned, empty where there is none;
  // `sqliteCode` the extended SQLite result code, 0 where none applies.
  UserDefaultsError(Code code, std::string message, std::filesystem::path path = {},
                    int sqliteCode = 0);

  Code errorCode() const { return code_; }
  const std::filesystem::path& path() const { return path_; }
  int sqliteCode() const { return sqliteCode_; }

  std::string domain() const override { return "UserDefaults"; }
  std::int64_t code() const override { return static_cast<std::int64_t>(code_); }
  // The message, which names the file where there is one.
  std::string description() const override { return message_; }

 private:
  Code code_;
  std::string message_;
  std::filesystem::path path_;
  int sqliteCode_;
};

}  // namespace nimbrel

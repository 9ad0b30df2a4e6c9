#pragma once

#include <mutex>
#include <string_view>

#include "Logging/Logger.h"

namespace nimbrel {

// The file-level logger of one source file, made once on first use and kept
// for the life of the process. Declare one per .cpp at namespace scope:
//
//   namespace {
//   constinit FileLogger logger(&Logger::Category::package);  // or ::file, or
//   // constinit FileLogger logger([] { return myCategory(); });
//   }
//   ...
//   logger->info("Init");
//
// The declaration captures the file's own path. The constructor is constexpr
// (no static-initialisation order to worry about); the Logger is built by a
// thread-safe run-once on the first access, through `LoggingSystem`'s factory
// with `isEnabled` true, and deliberately never destroyed, so logging stays
// valid while other threads run during process exit.
class FileLogger {
 public:
  using CategoryForFile = Logger::Category (*)(std::string_view file);
  using FixedCategory = Logger::Category (*)();

  constexpr explicit FileLogger(CategoryForFile category, const char* file = __builtin_FILE())
      : categoryForFile_(category), file_(file) {}
  constexpr explicit FileLogger(FixedCategory category, const char* file = __builtin_FILE())
      : fixedCategory_(category), file_(file) {}

  FileLogger(const FileLogger&) = delete;
  FileLogger& operator=(const FileLogger&) = delete;

  const Logger& get() const;
  const Logger& operator*() const { return get(); }
  const Logger* operator->() const { return &get(); }

 private:
  CategoryForFile categoryForFile_ = nullptr;
  FixedCategory fixedCategory_ = nullptr;
  const char* file_;
  mutable std::once_flag once_;
  mutable const Logger* logger_ = nullptr;
};

}  // namespace nimbrel

#pragma once

#include <cstdint>
#include <string_view>

namespace nimbrel {

// The five types of the unified log, from least to most severe. The type the
// unified log calls "default" (C++ keeps that word) is `notice`, after the
// priority it is written with.
enum class OSLogType : std::uint8_t { debug, info, notice, error, fault };

// The syslog priority a type is written with: debug 7, info 6, notice 5,
// error 3, fault 2.
constexpr int journalPriority(OSLogType type) {
  switch (type) {
    case OSLogType::debug:
      return 7;
    case OSLogType::info:
      return 6;
    case OSLogType::notice:
      return 5;
    case OSLogType::error:
      return 3;
    case OSLogType::fault:
      return 2;
  }
  return 5;
}

// One record of the unified log. The strings are borrowed for the call that
// takes the record; a sink copies what it keeps.
struct JournalRecord {
  std::string_view subsystem;
  std::string_view category;
  OSLogType type = OSLogType::notice;
  std::string_view message;
  std::string_view codeFile;
  std::uint32_t codeLine = 0;
  std::string_view codeFunction;
};

}  // namespace nimbrel

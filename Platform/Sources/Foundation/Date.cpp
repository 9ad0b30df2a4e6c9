/*
 * Reads the wall clock as fractional seconds since 1970 and prints such times in UTC to the whole
 * second.
 */
#include "Foundation/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace nimbrel {
namespace {

class SystemClock final : public Clock {
 public:
  Date now() const override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date{std::chrono::duration<double>(since).count()};
  }
};

}  // namespace

const Clock& Clock::system() {
  static const SystemClock clock;
  return clock;
}

std::string Date::description() const {
  // Floor keeps times before 1970 right: -0.5 becomes -1, printed as 1969-12-31 23:59:59, where a
  // plain cast would give 0.
  const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return buffer;
}

}  // namespace nimbrel

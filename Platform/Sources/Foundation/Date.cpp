#include "Foundation/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Foundation/Value.h"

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
  // Past about two billion years the calendar's year no longer fits (and
  // past 2^63 seconds not even the count): such a date, as any peer can
  // send, is told by its seconds.
  constexpr double kCalendarLimit = 6e16;
  if (!(std::fabs(secondsSince1970) < kCalendarLimit)) {
    return doubleDescription(secondsSince1970) + " s since 1970";
  }
  const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return buffer;
}

}  // namespace nimbrel

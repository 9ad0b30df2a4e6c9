#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Date.h"

namespace nimbrel {

// A time zone: its rules for the offset from GMT over time. A cheap, copyable
// value (copies share one immutable rule set); safe to use from any thread.
class TimeZone {
 public:
  // The zone of an IANA identifier ("Europe/Kyiv"); nothing when unknown.
  static std::optional<TimeZone> named(std::string_view identifier);
  // A fixed offset from GMT, named "GMT" for 0 and "GMT+hhmm"/"GMT-hhmm"
  // otherwise.
  static TimeZone forSecondsFromGMT(int seconds);
  // GMT, zero seconds from GMT.
  static TimeZone gmt() { return forSecondsFromGMT(0); }
  // The process's zone (TZ, else the system's); read once per process.
  static const TimeZone& current();

  const std::string& identifier() const { return identifier_; }
  // The offset from GMT at `date`, daylight saving included.
  int secondsFromGMT(Date date) const;
  bool isDaylightSavingTime(Date date) const;

  // Same identifier (and so the same rules).
  bool operator==(const TimeZone& other) const { return identifier_ == other.identifier_; }

  // The zone's rules in the formatting engine's terms; defined only inside
  // the Calendar area.
  struct Rules;
  const Rules& rules() const { return *rules_; }

 private:
  TimeZone(std::string identifier, std::shared_ptr<const Rules> rules);

  std::string identifier_;
  std::shared_ptr<const Rules> rules_;
};

}  // namespace nimbrel

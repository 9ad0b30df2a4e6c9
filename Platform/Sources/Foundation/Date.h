#pragma once

#include <compare>
#include <string>

namespace nimbrel {

// A point in time: seconds since 1970-01-01T00:00:00Z, with sub-second
// precision. A plain value; time zones and calendars are applied by
// formatters, never stored here.
struct Date {
  double secondsSince1970 = 0;

  static constexpr double kSecondsFrom1970To2001 = 978307200.0;

  static Date fromSecondsSince1970(double seconds) { return Date{seconds}; }
  // Seconds since 2001-01-01T00:00:00Z, the reference date of the JSON default.
  static Date fromReferenceDate(double seconds) { return Date{seconds + kSecondsFrom1970To2001}; }
  double timeIntervalSinceReferenceDate() const {
    return secondsSince1970 - kSecondsFrom1970To2001;
  }
  double timeIntervalSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }
  Date addingTimeInterval(double seconds) const { return Date{secondsSince1970 + seconds}; }

  // "2024-01-02 03:04:05 +0000", always in UTC.
  std::string description() const;

  auto operator<=>(const Date&) const = default;
  bool operator==(const Date&) const = default;
};

// The source of the current time. Code that reads the clock takes a `Clock&`
// (defaulting to `Clock::system()`), so tests can pin the time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date now() const = 0;

  // The real wall clock; lives for the process, safe from any thread.
  static const Clock& system();
};

// A clock that always answers the time it was set to; for tests.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(Date date) : date_(date) {}
  Date now() const override { return date_; }
  void set(Date date) { date_ = date; }

 private:
  Date date_;
};

}  // namespace nimbrel

#pragma once

// Conversions of counts of time units into seconds (a `TimeInterval` is a
// double of seconds), and the kit's unit constants. The conversions use
// their own literal factors, so changing a constant never changes them.
namespace nimbrel::TimeIntervalAdditions {

constexpr double seconds(double value) { return value; }
constexpr double minutes(double value) { return value * 60; }
constexpr double hours(double value) { return value * 3600; }
constexpr double days(double value) { return value * 86400; }
constexpr double milliseconds(double value) { return value / 1000; }
constexpr double microseconds(double value) { return value / 1000000; }
constexpr double nanoseconds(double value) { return value / 1000000000; }

// `interval` seconds as minutes.
constexpr double inMinutes(double interval) { return interval / 60; }

// Process-wide settable constants, starting at their usual values. Not
// synchronised: set them during start-up only, before other threads read.
inline double millisecondsPerDay = 86400000;
inline double secondsPerDay = 86400;
inline double secondsPerHour = 3600;
inline double secondsPerMinute = 60;
inline double millisecondsPerSecond = 1000;
inline double microsecondsPerSecond = 1000000;
inline double nanosecondsPerSecond = 1000000000;

}  // namespace nimbrel::TimeIntervalAdditions

#pragma once

#include <string>
#include <vector>

#include "Calendar/DateComponentsFormatter.h"
#include "Calendar/DateFormatter.h"
#include "Calendar/DateIntervalFormatter.h"
#include "Calendar/NumberFormatter.h"
#include "Dates/DateContext.h"
#include "Dates/RelativeDateFormatter.h"

// The kit's ready-made formatters, so dates, durations, numbers and lists
// read the same everywhere. Each preset makes and configures a new formatter
// on every call, owned by the caller and free to change; unless noted it
// uses the user's locale and time zone.

namespace nimbrel::DateFormatterPresets {

DateFormatter day();                      // "EEEE": Tuesday
DateFormatter month();                    // "MMMM": January
DateFormatter monthDate();                // "MMM d": Jan 2
DateFormatter dateMonthYear();            // medium date, no time
DateFormatter fullDate();                 // full date, no time
DateFormatter fullDateTime();             // full date, short time
DateFormatter fullDateTimeWithSeconds();  // full date, medium time
DateFormatter weekdayDateMonth();         // template "EEEdMMM"
DateFormatter weekdayDateMonthYear();     // template "EEEEEEdMMMyy"
DateFormatter dateMonth();                // template "d MMM"
DateFormatter dateLongMonth();            // template "dMMMM"
DateFormatter weekday();                  // "EEE": Tue
DateFormatter weekdayDate();              // "EEE d": Tue 2
DateFormatter weekOfYear();               // "w"
DateFormatter year();                     // "yyyy"
// "yyyyMMdd'T'HHmmss'Z'" in en_US_POSIX and GMT, whatever the user's settings.
DateFormatter simpleISO8601();
// "yyyy-MM-dd'T'HH:mm:ss'Z'" in en_US_POSIX and GMT.
DateFormatter iso8601();
DateFormatter dashedYearMonthDate();  // "yyyy-MM-dd" in the user's locale and zone
DateFormatter shortTime();            // short time, no date
// Medium date and time, days near today named ("Today, 3:04:05 PM").
DateFormatter relativeFullDate();
// How long ago, short ("5m") and long ("5 minutes ago") style.
RelativeDateFormatter relativeShortDate(const DateContext& context = {});
RelativeDateFormatter relativeCompactDate(const DateContext& context = {});

}  // namespace nimbrel::DateFormatterPresets

namespace nimbrel::DateIntervalFormatterPresets {

DateIntervalFormatter time();  // medium date, short time

}  // namespace nimbrel::DateIntervalFormatterPresets

namespace nimbrel::DateComponentsFormatterPresets {

DateComponentsFormatter minutes();           // "5 minutes" (zeros padded: "0 minutes")
DateComponentsFormatter remainingMinutes();  // "5 minutes remaining"
// One unit of hours or minutes, zero units dropped, one hour folded into
// minutes: "65 minutes", "2 hours".
DateComponentsFormatter hoursAndMinutes();
DateComponentsFormatter durationWithSeconds();  // "1h 2m 3s"

}  // namespace nimbrel::DateComponentsFormatterPresets

namespace nimbrel::NumberFormatterPresets {

NumberFormatter ordinal();   // 1st, 2nd, 3rd
NumberFormatter spellOut();  // one hundred twenty-three

}  // namespace nimbrel::NumberFormatterPresets

namespace nimbrel {

// `items` as one list in the user's locale ("a, b, and c" in en_US, "a, b
// and c" in en_GB), through one shared list formatter made on first use;
// the empty string when it produces nothing. Safe from any thread.
std::string formatted(const std::vector<std::string>& items);

// The join used where no list formatter exists: ", " between the items and
// " and " before the last ("a, b and c"; "a" alone; "" for none).
std::string formattedWithoutListFormatter(const std::vector<std::string>& items);

}  // namespace nimbrel

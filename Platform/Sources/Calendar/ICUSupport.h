#pragma once

// Conversions between this area's values and ICU's. Private to the Calendar
// area: no public header includes it, so ICU stays out of callers' includes.

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>
#include <string>
#include <string_view>

#include "Calendar/Locale.h"
#include "Calendar/TimeZone.h"
#include "Foundation/Date.h"

namespace nimbrel {

struct TimeZone::Rules {
  std::unique_ptr<const icu::TimeZone> zone;
};

}  // namespace nimbrel

namespace nimbrel::icu_support {

std::string toUTF8(const icu::UnicodeString& text);
icu::UnicodeString fromUTF8(std::string_view text);

icu::Locale toICU(const Locale& locale);
// The ICU zone itself; shared, never modified, valid while `timeZone` lives.
inline const icu::TimeZone& toICU(const TimeZone& timeZone) { return *timeZone.rules().zone; }

inline UDate toUDate(Date date) { return date.secondsSince1970 * 1000.0; }
inline Date fromUDate(UDate milliseconds) { return Date{milliseconds / 1000.0}; }

// A pattern literal for `text`: quoted, with apostrophes doubled.
icu::UnicodeString quotedPatternLiteral(const icu::UnicodeString& text);

}  // namespace nimbrel::icu_support

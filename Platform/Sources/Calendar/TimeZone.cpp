/*
 * Wraps ICU time zones as values that share one constant rule set. Each factory makes an ICU zone,
 * hands its ownership to makeRules and pairs the rules with an identifier; the offset queries then
 * ask those rules about an instant.
 */
#include "Calendar/TimeZone.h"

#include <unicode/simpletz.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <cstdlib>

#include "Calendar/ICUSupport.h"

namespace nimbrel {

namespace {

// Takes ownership of `zone`, so callers must pass a pointer that nothing else deletes.
std::shared_ptr<const TimeZone::Rules> makeRules(icu::TimeZone* zone) {
  auto rules = std::make_shared<TimeZone::Rules>();
  rules->zone.reset(zone);
  return rules;
}

}  // namespace

TimeZone::TimeZone(std::string identifier, std::shared_ptr<const Rules> rules)
    : identifier_(std::move(identifier)), rules_(std::move(rules)) {}

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu_support::fromUTF8(identifier)));
  // ICU answers an unrecognized id with its "unknown" zone instead of null, so that zone has to be
  // tested for.
  if (zone == nullptr || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  return TimeZone(std::string(identifier), makeRules(zone.release()));
}

TimeZone TimeZone::forSecondsFromGMT(int seconds) {
  std::string identifier = "GMT";
  if (seconds != 0) {
    // For 19800 seconds this is 330 minutes, which gives the name "GMT+0530".
    const int minutes = std::abs(seconds) / 60;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%c%02d%02d", seconds < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    identifier += buffer;
  }
  auto* zone = new icu::SimpleTimeZone(seconds * 1000, icu_support::fromUTF8(identifier));
  return TimeZone(std::move(identifier), makeRules(zone));
}

const TimeZone& TimeZone::current() {
  static const TimeZone zone = [] {
    icu::TimeZone* host = icu::TimeZone::detectHostTimeZone();
    icu::UnicodeString id;
    host->getID(id);
    return TimeZone(icu_support::toUTF8(id), makeRules(host));
  }();
  return zone;
}

int TimeZone::secondsFromGMT(Date date) const {
  int32_t rawOffset = 0;
  int32_t dstOffset = 0;
  UErrorCode status = U_ZERO_ERROR;
  // `false` says the time is in GMT, not local wall time. Both offsets come back in milliseconds:
  // 7200000 standard plus 3600000 daylight saving gives 10800 seconds.
  rules_->zone->getOffset(icu_support::toUDate(date), false, rawOffset, dstOffset, status);
  if (U_FAILURE(status)) return 0;
  return (rawOffset + dstOffset) / 1000;
}

bool TimeZone::isDaylightSavingTime(Date date) const {
  int32_t rawOffset = 0;
  int32_t dstOffset = 0;
  UErrorCode status = U_ZERO_ERROR;
  rules_->zone->getOffset(icu_support::toUDate(date), false, rawOffset, dstOffset, status);
  return U_SUCCESS(status) && dstOffset != 0;
}

}  // namespace nimbrel

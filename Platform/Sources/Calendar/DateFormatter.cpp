/*
 * Writes an instant as text through an ICU date format made from either a fixed pattern or a pair
 * of date and time styles. The setters store configuration and, except for the clock, discard what
 * was built; the next call that needs a format builds it under the mutex. With relative names in
 * effect, formatting also compares the instant's day with the clock's and, within two days either
 * way, tries a second format whose date part is replaced by a name such as "Today". If there is no
 * such name, the ordinary format is used.
 */
#include "Calendar/DateFormatter.h"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/udat.h>

#include <map>
#include <mutex>

#include "Calendar/ICUSupport.h"

namespace nimbrel {

// Holds the configuration and everything derived from it. A new setting that affects a derived
// format must call reset in its setter, or the old format stays in use.
struct DateFormatter::Engine {
  // Configuration; changed only by the setters, never while formatting.
  Locale locale = Locale::current();
  TimeZone timeZone = TimeZone::current();
  // Chooses the source of the format: the two styles when true, the pattern when false. The unused
  // source keeps its stored value.
  bool usesStyles = false;
  std::string pattern;
  Style dateStyle = Style::none;
  Style timeStyle = Style::none;
  bool relative = false;
  // Not owned. It is read each time a relative name is considered, so changing it needs no reset.
  const Clock* clock = &Clock::system();

  // Built on first use from the configuration, under `mutex`.
  mutable std::mutex mutex;
  // True once a build was tried, even if the format came out null.
  mutable bool built = false;
  mutable std::unique_ptr<icu::SimpleDateFormat> format;
  // For relative names: the date part of the combined pattern, a calendar
  // that tells days apart in the formatter's zone, and one format per named
  // day (null where the locale has no name for that day).
  mutable icu::UnicodeString datePattern;
  mutable std::unique_ptr<icu::Calendar> dayCalendar;
  // Keyed by days from today, not by date, so the entries stay valid when the clock passes
  // midnight.
  mutable std::map<int, std::unique_ptr<icu::SimpleDateFormat>> namedDayFormats;

  // Takes no lock; it relies on no other thread formatting while settings change.
  void reset() {
    built = false;
    format.reset();
    datePattern.remove();
    dayCalendar.reset();
    namedDayFormats.clear();
  }

  // Without a date style there is no date part for a name to replace, so the relative setting then
  // has no effect.
  bool relativeApplies() const { return usesStyles && relative && dateStyle != Style::none; }

  // Returns null when ICU rejects the pattern or locale. The zone is set here so that ordinary and
  // named-day formats show the same wall time.
  std::unique_ptr<icu::SimpleDateFormat> makeFormat(const icu::UnicodeString& text) const {
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_unique<icu::SimpleDateFormat>(text, icu_support::toICU(locale), status);
    if (U_FAILURE(status)) return nullptr;
    made->setTimeZone(icu_support::toICU(timeZone));
    return made;
  }

  void build() const;
  icu::SimpleDateFormat* formatFor(Date date) const;
  std::unique_ptr<icu::SimpleDateFormat> makeNamedDayFormat(int dayDifference) const;
};

namespace {

int icuStyle(DateFormatter::Style style) {
  switch (style) {
    case DateFormatter::Style::none:
      return UDAT_NONE;
    case DateFormatter::Style::shortStyle:
      return UDAT_SHORT;
    case DateFormatter::Style::mediumStyle:
      return UDAT_MEDIUM;
    case DateFormatter::Style::longStyle:
      return UDAT_LONG;
    case DateFormatter::Style::fullStyle:
      return UDAT_FULL;
  }
  return UDAT_NONE;
}

icu::UnicodeString patternOf(UDateFormat* format, bool relativeDatePart, UErrorCode& status) {
  UChar buffer[256];
  // A pattern too long for the buffer sets a failure status and gives an empty string. The length
  // is passed on explicitly, so a pattern that fills the buffer needs no terminator.
  const int32_t length = relativeDatePart ? udat_toPatternRelativeDate(format, buffer, 256, &status)
                                          : udat_toPattern(format, false, buffer, 256, &status);
  if (U_FAILURE(status)) return {};
  return icu::UnicodeString(buffer, length);
}

// The locale's combined pattern for the styles and, for relative names, the
// date part within it. ICU's relative formatter joins a day name and a time
// with exactly this pattern, its date part replaced by the name.
struct StylePatterns {
  icu::UnicodeString combined;
  icu::UnicodeString date;
};

StylePatterns stylePatterns(const Locale& locale, DateFormatter::Style dateStyle,
                            DateFormatter::Style timeStyle, bool relative) {
  UErrorCode status = U_ZERO_ERROR;
  int date = icuStyle(dateStyle);
  // Relative is requested only with a real date style. UDAT_NONE is -1, with every bit set, so
  // adding the flag to it would change nothing.
  if (relative) date |= UDAT_RELATIVE;
  // ICU takes the time style before the date style. The format is opened only to read its
  // patterns, so the fixed GMT zone does not affect the output.
  UDateFormat* format = udat_open(static_cast<UDateFormatStyle>(icuStyle(timeStyle)),
                                  static_cast<UDateFormatStyle>(date), locale.identifier().c_str(),
                                  u"GMT", -1, nullptr, 0, &status);
  StylePatterns patterns;
  if (U_FAILURE(status)) return patterns;
  patterns.combined = patternOf(format, false, status);
  if (relative) patterns.date = patternOf(format, true, status);
  udat_close(format);
  return patterns;
}

}  // namespace

// Runs with the mutex held. Marking the build as done first means a failure is not retried until a
// setter resets the engine.
void DateFormatter::Engine::build() const {
  built = true;
  if (!usesStyles) {
    format = makeFormat(icu_support::fromUTF8(pattern));
    return;
  }
  // With both styles off the text is empty, so an empty pattern is used directly and no style is
  // looked up.
  if (dateStyle == Style::none && timeStyle == Style::none) {
    format = makeFormat(icu::UnicodeString());
    return;
  }
  const bool isRelative = relativeApplies();
  const StylePatterns patterns = stylePatterns(locale, dateStyle, timeStyle, isRelative);
  format = makeFormat(patterns.combined);
  // Past this point the format exists, so a non-null dayCalendar implies a non-null format. Making
  // named-day formats depends on that.
  if (!isRelative || format == nullptr) return;
  datePattern = patterns.date;
  UErrorCode status = U_ZERO_ERROR;
  dayCalendar = std::make_unique<icu::GregorianCalendar>(icu_support::toICU(timeZone),
                                                         icu_support::toICU(locale), status);
  // Losing the calendar only turns relative names off; dates are still written with the ordinary
  // format.
  if (U_FAILURE(status)) dayCalendar.reset();
}

// Accepts -2 to 2 only, as the difference plus 2 indexes the direction table: -1 picks entry 1,
// yesterday. Returns null when there is no name or the date part cannot be found in the combined
// pattern.
std::unique_ptr<icu::SimpleDateFormat> DateFormatter::Engine::makeNamedDayFormat(
    int dayDifference) const {
  static constexpr UDateDirection kDirections[] = {UDAT_DIRECTION_LAST_2, UDAT_DIRECTION_LAST,
                                                   UDAT_DIRECTION_THIS, UDAT_DIRECTION_NEXT,
                                                   UDAT_DIRECTION_NEXT_2};
  icu::UnicodeString combined;
  format->toPattern(combined);
  const int32_t dateAt = combined.indexOf(datePattern);
  if (datePattern.isEmpty() || dateAt < 0) return nullptr;

  // A name that opens the text is capitalised as a sentence start ("Today,
  // 3:04 PM"); one that follows the time keeps the locale's middle form.
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter names(icu_support::toICU(locale), nullptr, UDAT_STYLE_LONG,
                                       dateAt == 0
                                           ? UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE
                                           : UDISPCTX_CAPITALIZATION_FOR_MIDDLE_OF_SENTENCE,
                                       status);
  icu::UnicodeString name;
  names.format(kDirections[dayDifference + 2], UDAT_ABSOLUTE_DAY, name, status);
  if (U_FAILURE(status) || name.isEmpty()) return nullptr;

  // Letters in a date pattern are field symbols, so the name has to go in as quoted text. Left
  // bare, the "d" and "y" of "Today" would be read as day and year. "MMM d, y, h:mm a" becomes
  // "'Today', h:mm a".
  combined.replace(dateAt, datePattern.length(), icu_support::quotedPatternLiteral(name));
  return makeFormat(combined);
}

// The caller must hold the mutex: this may build formats and moves the shared calendar. The
// returned pointer belongs to the engine and lasts until the next reset.
icu::SimpleDateFormat* DateFormatter::Engine::formatFor(Date date) const {
  if (!built) build();
  if (dayCalendar == nullptr) return format.get();

  UErrorCode status = U_ZERO_ERROR;
  dayCalendar->setTime(icu_support::toUDate(clock->now()), status);
  // The Julian day number changes at local midnight, so this counts calendar days rather than
  // 24-hour spans. With the clock at 23:30, an instant 45 minutes later is already tomorrow,
  // difference 1.
  const int today = dayCalendar->get(UCAL_JULIAN_DAY, status);
  dayCalendar->setTime(icu_support::toUDate(date), status);
  const int day = dayCalendar->get(UCAL_JULIAN_DAY, status);
  const int difference = day - today;
  if (U_FAILURE(status) || difference < -2 || difference > 2) return format.get();

  // A null result is stored too, so a day without a name is looked up once and afterwards goes
  // straight to the ordinary format.
  auto [entry, isNew] = namedDayFormats.try_emplace(difference);
  if (isNew) entry->second = makeNamedDayFormat(difference);
  return entry->second != nullptr ? entry->second.get() : format.get();
}

DateFormatter::DateFormatter() : engine_(std::make_unique<Engine>()) {}
DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

const Locale& DateFormatter::locale() const { return engine_->locale; }

void DateFormatter::setLocale(Locale locale) {
  engine_->locale = std::move(locale);
  engine_->reset();
}

const TimeZone& DateFormatter::timeZone() const { return engine_->timeZone; }

void DateFormatter::setTimeZone(TimeZone timeZone) {
  engine_->timeZone = std::move(timeZone);
  engine_->reset();
}

// Builds the format if needed. If ICU rejected it, the stored pattern is returned instead. With
// relative names on, this is still the pattern with date fields, not one containing a day name.
std::string DateFormatter::dateFormat() const {
  std::lock_guard lock(engine_->mutex);
  if (!engine_->built) engine_->build();
  if (engine_->format == nullptr) return engine_->pattern;
  icu::UnicodeString text;
  engine_->format->toPattern(text);
  return icu_support::toUTF8(text);
}

// The date and time styles stay stored but unused. Setting either one later brings both back into
// effect.
void DateFormatter::setDateFormat(std::string pattern) {
  engine_->pattern = std::move(pattern);
  engine_->usesStyles = false;
  engine_->reset();
}

// The template is resolved with the locale set at this moment, so set the locale first. The result
// is then handled like any fixed pattern.
void DateFormatter::setLocalizedDateFormatFromTemplate(std::string_view dateTemplate) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(icu_support::toICU(engine_->locale), status));
  icu::UnicodeString best;
  if (U_SUCCESS(status)) {
    best = generator->getBestPattern(icu_support::fromUTF8(dateTemplate), status);
  }
  // Without locale data the template's own fields are the best there is.
  setDateFormat(U_SUCCESS(status) ? icu_support::toUTF8(best) : std::string(dateTemplate));
}

DateFormatter::Style DateFormatter::dateStyle() const { return engine_->dateStyle; }
DateFormatter::Style DateFormatter::timeStyle() const { return engine_->timeStyle; }

void DateFormatter::setDateStyle(Style style) {
  engine_->dateStyle = style;
  engine_->usesStyles = true;
  engine_->reset();
}

void DateFormatter::setTimeStyle(Style style) {
  engine_->timeStyle = style;
  engine_->usesStyles = true;
  engine_->reset();
}

bool DateFormatter::doesRelativeDateFormatting() const { return engine_->relative; }

void DateFormatter::setDoesRelativeDateFormatting(bool relative) {
  engine_->relative = relative;
  engine_->reset();
}

// Keeps only the address, so the clock must stay alive as long as this formatter may use it.
void DateFormatter::setClock(const Clock& clock) { engine_->clock = &clock; }

std::string DateFormatter::stringFrom(Date date) const {
  // Held until the text is written, because the format belongs to the engine and is shared by all
  // callers.
  std::lock_guard lock(engine_->mutex);
  icu::SimpleDateFormat* format = engine_->formatFor(date);
  if (format == nullptr) return {};
  icu::UnicodeString text;
  format->format(icu_support::toUDate(date), text);
  return icu_support::toUTF8(text);
}

}  // namespace nimbrel

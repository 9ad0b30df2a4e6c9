/*
 * Writes the span between two instants through ICU's interval formatter, which is built on first
 * use and then kept. The setters store a value and drop the built formatter; the next stringFrom
 * turns the styles into a pattern, the pattern into a skeleton and the skeleton into a new
 * formatter. The mutex covers that build and the formatting, but the setters don't take it, so
 * they must not run alongside stringFrom.
 */
#include "Calendar/DateIntervalFormatter.h"

#include <unicode/dtitvfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <mutex>

#include "Calendar/ICUSupport.h"

namespace nimbrel {

struct DateIntervalFormatter::Engine {
  Locale locale = Locale::current();
  TimeZone timeZone = TimeZone::current();
  Style dateStyle = Style::none;
  Style timeStyle = Style::none;

  mutable std::mutex mutex;
  // True once a build was tried, even if it left `format` null, so a failing configuration isn't
  // tried again until a setter calls reset.
  mutable bool built = false;
  mutable std::unique_ptr<icu::DateIntervalFormat> format;

  void reset() {
    built = false;
    format.reset();
  }

  void build() const;
};

void DateIntervalFormatter::Engine::build() const {
  built = true;
  if (dateStyle == Style::none && timeStyle == Style::none) return;

  // The interval engine takes a skeleton, so the styles' pattern is reduced
  // to its fields first.
  DateFormatter styles;
  styles.setLocale(locale);
  styles.setDateStyle(dateStyle);
  styles.setTimeStyle(timeStyle);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(icu_support::toICU(locale), status));
  if (U_FAILURE(status)) return;
  const icu::UnicodeString skeleton =
      generator->getSkeleton(icu_support::fromUTF8(styles.dateFormat()), status);
  format.reset(
      icu::DateIntervalFormat::createInstance(skeleton, icu_support::toICU(locale), status));
  // One check serves both steps: a failure in getSkeleton stays in `status`, and ICU calls do no
  // work once it holds an error.
  if (U_FAILURE(status)) {
    format.reset();
    return;
  }
  format->setTimeZone(icu_support::toICU(timeZone));
}

DateIntervalFormatter::DateIntervalFormatter() : engine_(std::make_unique<Engine>()) {}
// Defined here, where Engine is complete, because unique_ptr needs the full type to delete it.
DateIntervalFormatter::~DateIntervalFormatter() = default;
// A move leaves the source's engine_ null, and the accessors, setters and stringFrom dereference
// it unchecked.
DateIntervalFormatter::DateIntervalFormatter(DateIntervalFormatter&&) noexcept = default;
DateIntervalFormatter& DateIntervalFormatter::operator=(DateIntervalFormatter&&) noexcept = default;

const Locale& DateIntervalFormatter::locale() const { return engine_->locale; }
void DateIntervalFormatter::setLocale(Locale locale) {
  engine_->locale = std::move(locale);
  engine_->reset();
}
const TimeZone& DateIntervalFormatter::timeZone() const { return engine_->timeZone; }
void DateIntervalFormatter::setTimeZone(TimeZone timeZone) {
  engine_->timeZone = std::move(timeZone);
  engine_->reset();
}
DateIntervalFormatter::Style DateIntervalFormatter::dateStyle() const { return engine_->dateStyle; }
void DateIntervalFormatter::setDateStyle(Style style) {
  engine_->dateStyle = style;
  engine_->reset();
}
DateIntervalFormatter::Style DateIntervalFormatter::timeStyle() const { return engine_->timeStyle; }
void DateIntervalFormatter::setTimeStyle(Style style) {
  engine_->timeStyle = style;
  engine_->reset();
}

std::string DateIntervalFormatter::stringFrom(Date start, Date end) const {
  std::lock_guard lock(engine_->mutex);
  if (!engine_->built) engine_->build();
  if (engine_->format == nullptr) return {};
  UErrorCode status = U_ZERO_ERROR;
  const icu::DateInterval interval(icu_support::toUDate(start), icu_support::toUDate(end));
  icu::UnicodeString text;
  icu::FieldPosition position;
  engine_->format->format(&interval, text, position, status);
  if (U_FAILURE(status)) return {};
  return icu_support::toUTF8(text);
}

}  // namespace nimbrel

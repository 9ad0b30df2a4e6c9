/*
 * Formats numbers through an ICU formatter chosen by style, built on first use and kept until a
 * setter drops it. Both stringFrom overloads end in Engine::write, which holds the mutex while it
 * builds and formats. The setters change the engine without that lock, so they must finish before
 * other threads start formatting.
 */
#include "Calendar/NumberFormatter.h"

#include <unicode/numfmt.h>
#include <unicode/rbnf.h>

#include <cmath>
#include <mutex>

#include "Calendar/ICUSupport.h"

namespace nimbrel {

struct NumberFormatter::Engine {
  Locale locale = Locale::current();
  Style style = Style::none;

  mutable std::mutex mutex;
  mutable bool built = false;
  mutable std::unique_ptr<icu::NumberFormat> format;

  void reset() {
    built = false;
    format.reset();
  }

  void build() const {
    // Set before the attempt, so a failed build is remembered and write gives empty text without
    // trying again.
    built = true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale = icu_support::toICU(locale);
    switch (style) {
      case Style::none:
        format.reset(icu::NumberFormat::createInstance(icuLocale, status));
        if (format != nullptr) {
          format->setMaximumFractionDigits(0);
          format->setGroupingUsed(false);
          // Halves go to the even neighbor: 2.5 is written as 2 and 3.5 as 4.
          format->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
        }
        break;
      case Style::decimal:
        format.reset(icu::NumberFormat::createInstance(icuLocale, status));
        break;
      case Style::ordinal:
        format =
            std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_ORDINAL, icuLocale, status);
        break;
      case Style::spellOut:
        format =
            std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icuLocale, status);
        break;
    }
    // The rule-based formats are non-null even when their constructor failed, so `status` decides,
    // not the pointer.
    if (U_FAILURE(status)) format.reset();
  }

  // A template so that integers reach ICU's 64-bit overload without passing through double, which
  // can't hold 9007199254740993 exactly.
  template <class Number>
  std::string write(Number value) const {
    std::lock_guard lock(mutex);
    if (!built) build();
    if (format == nullptr) return {};
    icu::UnicodeString text;
    format->format(value, text);
    return icu_support::toUTF8(text);
  }
};

NumberFormatter::NumberFormatter() : engine_(std::make_unique<Engine>()) {}
NumberFormatter::~NumberFormatter() = default;
NumberFormatter::NumberFormatter(NumberFormatter&&) noexcept = default;
NumberFormatter& NumberFormatter::operator=(NumberFormatter&&) noexcept = default;

const Locale& NumberFormatter::locale() const { return engine_->locale; }
void NumberFormatter::setLocale(Locale locale) {
  engine_->locale = std::move(locale);
  engine_->reset();
}
NumberFormatter::Style NumberFormatter::numberStyle() const { return engine_->style; }
void NumberFormatter::setNumberStyle(Style style) {
  engine_->style = style;
  engine_->reset();
}

// In the default rounding mode 1.5 and 2.5 both become 2 for ordinals; NaN and infinities skip the
// rounding.
std::string NumberFormatter::stringFrom(double value) const {
  // Ordinal rules exist for whole numbers only ("2st" is what 1.5 gives).
  if (engine_->style == Style::ordinal && std::isfinite(value)) value = std::nearbyint(value);
  return engine_->write(value);
}

std::string NumberFormatter::stringFrom(std::int64_t value) const { return engine_->write(value); }

}  // namespace nimbrel

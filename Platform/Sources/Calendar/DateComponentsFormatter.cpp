/*
 * Turns a number of seconds into text such as "1:05:03" or "1 hour, 5 minutes". The magnitude is
 * split into whole counts of the allowed units, then adjusted by the folding, zero and count-limit
 * settings, and the resulting list is written either as digits and colons or through ICU's measure
 * formatting. The sign is kept apart and put back only when writing. The ICU formatter is built on
 * first use under the engine's mutex and thrown away when the locale or style changes; the other
 * settings are read afresh on every call.
 */
#include "Calendar/DateComponentsFormatter.h"

#include <unicode/listformatter.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/rbnf.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "Calendar/ICUSupport.h"

namespace nimbrel {
namespace {

struct UnitInfo {
  DurationUnits unit;
  std::int64_t seconds;
};

// Compared with the magnitude, and itself still accepted. At this size a double still holds whole
// seconds exactly (2^53 is about 9e15), and the rounded total fits in 64 bits.
constexpr double kLargestDuration = 1e15;

// The order matters: splitting and folding both work from the largest unit down. Each length is a
// whole multiple of every later one, so those divisions lose nothing even when units in between
// are not allowed.
constexpr UnitInfo kUnits[] = {{DurationUnits::day, 86400},
                               {DurationUnits::hour, 3600},
                               {DurationUnits::minute, 60},
                               {DurationUnits::second, 1}};

// One shown unit: which, and how many.
struct Part {
  // The length travels with the count so that folding can convert a unit into its neighbour.
  UnitInfo info;
  std::int64_t value;
};

// Splits `seconds` over `units` (largest first), rounding to the last one.
std::vector<Part> split(double seconds, const std::vector<UnitInfo>& units) {
  std::vector<Part> parts;
  if (units.empty()) return parts;
  const std::int64_t smallest = units.back().seconds;
  // Rounding happens once, in multiples of the smallest unit and before the split, so a carry
  // reaches the larger units. With hours and minutes, 3599 seconds rounds to 60 minutes and comes
  // out as 1 hour, 0 minutes.
  std::int64_t rest = std::llround(seconds / static_cast<double>(smallest)) * smallest;
  for (const UnitInfo& info : units) {
    parts.push_back({info, rest / info.seconds});
    rest %= info.seconds;
  }
  return parts;
}

// The caller owns the returned object. Here it goes straight to an icu::Measure, which adopts it.
icu::MeasureUnit* newMeasureUnit(DurationUnits unit, UErrorCode& status) {
  switch (unit) {
    case DurationUnits::day:
      return icu::MeasureUnit::createDay(status);
    case DurationUnits::hour:
      return icu::MeasureUnit::createHour(status);
    case DurationUnits::minute:
      return icu::MeasureUnit::createMinute(status);
    default:
      return icu::MeasureUnit::createSecond(status);
  }
}

}  // namespace

// Settings plus the ICU formatter made from them. The mutable members let const formatting calls
// build that formatter lazily.
struct DateComponentsFormatter::Engine {
  Locale locale = Locale::current();
  DurationUnits allowedUnits = DurationUnits::none;
  UnitsStyle unitsStyle = UnitsStyle::positional;
  ZeroFormattingBehavior zeroFormatting = ZeroFormattingBehavior::standard;
  bool collapsesLargestUnit = false;
  int maximumUnitCount = 0;
  bool includesTimeRemainingPhrase = false;

  mutable std::mutex mutex;
  // Records that a build was tried, not that it worked: built with a null format means ICU refused
  // this locale and style.
  mutable bool built = false;
  mutable std::unique_ptr<icu::MeasureFormat> format;

  // Takes no lock, so it must not run while another thread is formatting.
  void reset() {
    built = false;
    format.reset();
  }

  std::vector<UnitInfo> units() const {
    std::vector<UnitInfo> result;
    for (const UnitInfo& info : kUnits) {
      if (allowedUnits == DurationUnits::none || contains(allowedUnits, info.unit)) {
        result.push_back(info);
      }
    }
    return result;
  }

  std::vector<Part> shownParts(double seconds) const;
  std::optional<std::string> render(const std::vector<Part>& parts, bool negative) const;
};

// Expects a magnitude, never a negative number. The steps run in a fixed order: split, fold, drop
// zeros, refill to the minimum, then limit the count.
std::vector<Part> DateComponentsFormatter::Engine::shownParts(double seconds) const {
  std::vector<Part> parts = split(seconds, units());

  if (collapsesLargestUnit) {
    // Only the first non-zero unit is a candidate, and the loop stops there whether or not it was
    // folded. The last unit is not visited because it has nothing smaller to fold into. For 1
    // hour, 5 minutes the minutes become 5 + 3600 / 60 = 65 and the hour becomes zero, to be
    // treated below like any other zero.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      if (parts[i].value == 0) continue;
      if (parts[i].value == 1) {
        parts[i + 1].value += parts[i].info.seconds / parts[i + 1].info.seconds;
        parts[i].value = 0;
      }
      break;
    }
  }

  const bool positional = unitsStyle == UnitsStyle::positional;
  ZeroFormattingBehavior behavior = zeroFormatting;
  // Padding is tested first and overrides every other flag. The standard flag is next and replaces
  // any drop flags combined with it.
  if (contains(behavior, ZeroFormattingBehavior::pad)) {
    behavior = ZeroFormattingBehavior::none;
  } else if (contains(behavior, ZeroFormattingBehavior::standard)) {
    behavior = positional ? ZeroFormattingBehavior::dropLeading : ZeroFormattingBehavior::dropAll;
  }
  // These bound the non-zero span: zeros before first are leading, zeros from last on are
  // trailing, the rest are middle. When everything is zero, first equals the size, so all the
  // zeros count as leading.
  std::size_t first = 0;
  while (first < parts.size() && parts[first].value == 0) ++first;
  std::size_t last = parts.size();
  while (last > first && parts[last - 1].value == 0) --last;

  std::vector<Part> shown;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool isZero = parts[i].value == 0;
    const bool drop =
        isZero &&
        ((i < first && contains(behavior, ZeroFormattingBehavior::dropLeading)) ||
         (i >= last && contains(behavior, ZeroFormattingBehavior::dropTrailing)) ||
         (i >= first && i < last && contains(behavior, ZeroFormattingBehavior::dropMiddle)));
    if (!drop) shown.push_back(parts[i]);
  }
  // Positional text keeps two fields ("0:05"); any style keeps one ("0 minutes").
  const std::size_t minimum = positional ? std::min<std::size_t>(2, parts.size()) : 1;
  while (shown.size() < minimum && !parts.empty()) {
    // Each pass puts back the unit just before those kept at the end of the list. For 5 seconds
    // with leading zeros dropped, only the seconds remain, so the zero minutes return and the text
    // is "0:05".
    shown.insert(shown.begin(), parts[parts.size() - shown.size() - 1]);
  }

  if (maximumUnitCount > 0 && shown.size() > static_cast<std::size_t>(maximumUnitCount)) {
    // Splits the original seconds again over the kept units instead of cutting the list, so the
    // last kept unit is rounded. For 3640 seconds limited to two of hours, minutes and seconds,
    // the result is 1 hour, 1 minute, not 1 hour, 0 minutes.
    std::vector<UnitInfo> kept;
    for (int i = 0; i < maximumUnitCount; ++i)
      kept.push_back(shown[static_cast<std::size_t>(i)].info);
    shown = split(seconds, kept);
  }
  return shown;
}

// The caller must hold the mutex, because this may build and store the ICU formatter.
std::optional<std::string> DateComponentsFormatter::Engine::render(const std::vector<Part>& parts,
                                                                   bool negative) const {
  if (unitsStyle == UnitsStyle::positional) {
    const bool pad = contains(zeroFormatting, ZeroFormattingBehavior::pad);
    std::string text = negative ? "-" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      char field[32];
      // The first field has no leading zero unless padding is on; later fields have at least two
      // digits. A count above 99 is written in full.
      std::snprintf(field, sizeof field, i == 0 && !pad ? "%lld" : "%02lld",
                    static_cast<long long>(parts[i].value));
      if (i > 0) text += ':';
      text += field;
    }
    return text;
  }

  UErrorCode status = U_ZERO_ERROR;
  if (!built) {
    // Set before trying, so a failed build is not repeated on each call; a change of locale or
    // style allows a new attempt.
    built = true;
    const icu::Locale icuLocale = icu_support::toICU(locale);
    UMeasureFormatWidth width = UMEASFMT_WIDTH_WIDE;
    // Stays null except for spelled-out text, where the measure format adopts it and becomes
    // responsible for deleting it.
    icu::NumberFormat* numbers = nullptr;
    switch (unitsStyle) {
      case UnitsStyle::abbreviated:
        width = UMEASFMT_WIDTH_NARROW;
        break;
      case UnitsStyle::shortStyle:
        width = UMEASFMT_WIDTH_SHORT;
        break;
      case UnitsStyle::spellOut:
        numbers = new icu::RuleBasedNumberFormat(icu::URBNF_SPELLOUT, icuLocale, status);
        break;
      default:
        break;
    }
    format = numbers != nullptr
                 ? std::make_unique<icu::MeasureFormat>(icuLocale, width, numbers, status)
                 : std::make_unique<icu::MeasureFormat>(icuLocale, width, status);
    if (U_FAILURE(status)) format.reset();
  }
  if (format == nullptr) return std::nullopt;

  std::vector<icu::Measure> measures;
  measures.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Only the first count carries the minus sign, which stands for the whole duration: -3900
    // seconds gives -1 hour and 5 minutes.
    const std::int64_t value = negative && i == 0 ? -parts[i].value : parts[i].value;
    measures.emplace_back(icu::Formattable(value), newMeasureUnit(parts[i].info.unit, status),
                          status);
  }
  icu::UnicodeString text;
  icu::FieldPosition position;
  if (unitsStyle != UnitsStyle::spellOut) {
    format->formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position,
                           status);
  } else {
    // A measure list spells out only its last number, so each is written
    // alone and the locale's unit list joins them.
    std::vector<icu::UnicodeString> texts(measures.size());
    for (std::size_t i = 0; i < measures.size(); ++i) {
      format->formatMeasures(&measures[i], 1, texts[i], position, status);
    }
    std::unique_ptr<icu::ListFormatter> list(icu::ListFormatter::createInstance(
        icu_support::toICU(locale), ULISTFMT_TYPE_UNITS, ULISTFMT_WIDTH_WIDE, status));
    if (U_SUCCESS(status)) {
      list->format(texts.data(), static_cast<int32_t>(texts.size()), text, status);
    }
  }
  if (U_FAILURE(status)) return std::nullopt;
  return icu_support::toUTF8(text);
}

// The special members are defined here because destroying the unique_ptr needs the complete Engine
// type, which the header only declares.
DateComponentsFormatter::DateComponentsFormatter() : engine_(std::make_unique<Engine>()) {}
DateComponentsFormatter::~DateComponentsFormatter() = default;
DateComponentsFormatter::DateComponentsFormatter(DateComponentsFormatter&&) noexcept = default;
DateComponentsFormatter& DateComponentsFormatter::operator=(DateComponentsFormatter&&) noexcept =
    default;

const Locale& DateComponentsFormatter::locale() const { return engine_->locale; }
void DateComponentsFormatter::setLocale(Locale locale) {
  engine_->locale = std::move(locale);
  engine_->reset();
}
DurationUnits DateComponentsFormatter::allowedUnits() const { return engine_->allowedUnits; }
// No reset is needed: the units are picked on every call and the ICU formatter does not depend on
// them. The same holds for the zero, folding, count and phrase settings.
void DateComponentsFormatter::setAllowedUnits(DurationUnits units) {
  engine_->allowedUnits = units;
}
DateComponentsFormatter::UnitsStyle DateComponentsFormatter::unitsStyle() const {
  return engine_->unitsStyle;
}
void DateComponentsFormatter::setUnitsStyle(UnitsStyle style) {
  engine_->unitsStyle = style;
  engine_->reset();
}
ZeroFormattingBehavior DateComponentsFormatter::zeroFormattingBehavior() const {
  return engine_->zeroFormatting;
}
void DateComponentsFormatter::setZeroFormattingBehavior(ZeroFormattingBehavior behavior) {
  engine_->zeroFormatting = behavior;
}
bool DateComponentsFormatter::collapsesLargestUnit() const { return engine_->collapsesLargestUnit; }
void DateComponentsFormatter::setCollapsesLargestUnit(bool collapses) {
  engine_->collapsesLargestUnit = collapses;
}
int DateComponentsFormatter::maximumUnitCount() const { return engine_->maximumUnitCount; }
// Zero and negative counts both mean no limit, since only a positive count is applied.
void DateComponentsFormatter::setMaximumUnitCount(int count) { engine_->maximumUnitCount = count; }
bool DateComponentsFormatter::includesTimeRemainingPhrase() const {
  return engine_->includesTimeRemainingPhrase;
}
void DateComponentsFormatter::setIncludesTimeRemainingPhrase(bool includes) {
  engine_->includesTimeRemainingPhrase = includes;
}

std::optional<std::string> DateComponentsFormatter::stringFrom(double seconds) const {
  // Beyond about 30 million years the unit counts would overflow.
  if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestDuration) return std::nullopt;
  const std::vector<Part> parts = engine_->shownParts(std::fabs(seconds));
  std::optional<std::string> text;
  {
    // The parts are computed before locking because that reads only settings; the lock covers the
    // lazily built formatter.
    std::lock_guard lock(engine_->mutex);
    text = engine_->render(parts, seconds < 0);
  }
  if (text && engine_->includesTimeRemainingPhrase) *text += " remaining";
  return text;
}

}  // namespace nimbrel

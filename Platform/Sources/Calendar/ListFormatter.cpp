/*
 * Joins strings into one localized "and" list with an ICU formatter made in the constructor. If
 * ICU can't make it, the pointer stays null and stringFromItems gives the empty string from then
 * on.
 */
#include "Calendar/ListFormatter.h"

#include <unicode/listformatter.h>

#include <mutex>

#include "Calendar/ICUSupport.h"

namespace nimbrel {

struct ListFormatter::Engine {
  explicit Engine(Locale value) : locale(std::move(value)) {}

  Locale locale;
  // Serializes calls into the shared ICU formatter; the text conversions before and after it run
  // outside the lock.
  std::mutex mutex;
  std::unique_ptr<icu::ListFormatter> format;
};

ListFormatter::ListFormatter(Locale locale) : engine_(std::make_unique<Engine>(std::move(locale))) {
  UErrorCode status = U_ZERO_ERROR;
  // Reads the locale from the engine, since the parameter has already been moved from.
  engine_->format.reset(icu::ListFormatter::createInstance(
      icu_support::toICU(engine_->locale), ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
  if (U_FAILURE(status)) engine_->format.reset();
}

ListFormatter::~ListFormatter() = default;
ListFormatter::ListFormatter(ListFormatter&&) noexcept = default;
ListFormatter& ListFormatter::operator=(ListFormatter&&) noexcept = default;

const Locale& ListFormatter::locale() const { return engine_->locale; }

std::string ListFormatter::stringFromItems(const std::vector<std::string>& items) const {
  if (engine_->format == nullptr || items.empty()) return {};
  std::vector<icu::UnicodeString> texts;
  texts.reserve(items.size());
  // ICU takes a pointer and a count, so the converted items must sit in one contiguous array.
  for (const auto& item : items) texts.push_back(icu_support::fromUTF8(item));
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString joined;
  {
    std::lock_guard lock(engine_->mutex);
    engine_->format->format(texts.data(), static_cast<int32_t>(texts.size()), joined, status);
  }
  if (U_FAILURE(status)) return {};
  return icu_support::toUTF8(joined);
}

}  // namespace nimbrel

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// A locale identifier in ICU's canonical form ("en_US", "de_DE",
// "en_US_POSIX"). A plain value; formatters and calendars read their
// language and regional conventions from it.
class Locale {
 public:
  // Accepts ICU ids ("de_DE") and BCP 47 tags ("de-DE"); an id ICU does not
  // know still makes a locale, whose data falls back to the root locale.
  explicit Locale(std::string_view identifier);

  // The process's locale, from LC_ALL, else LC_TIME, else LANG (the codeset
  // and modifier dropped); "C", "POSIX" or none give "en_US_POSIX". Read once
  // per process; safe from any thread.
  static const Locale& current();

  const std::string& identifier() const { return identifier_; }

  // The ISO 639 language code ("en" for "en_US"); nothing when the
  // identifier names no language (the root locale "", or "_US").
  std::optional<std::string> languageCode() const;
  // The ISO 3166 region code ("US" for "en_US", "419" for "es_419");
  // nothing when the identifier names no region ("en", "zh_Hans").
  std::optional<std::string> regionCode() const;

  // The identifier as a BCP 47 language tag ("de-DE" for "de_DE"), the form
  // JavaScript's Intl takes; "en-US" for "en_US_POSIX", which only says that
  // no locale was chosen; "und" for the root locale.
  std::string languageTag() const;

  bool operator==(const Locale&) const = default;

 private:
  std::string identifier_;
};

}  // namespace nimbrel

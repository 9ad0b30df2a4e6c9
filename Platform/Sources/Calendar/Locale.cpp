/*
 * Turns locale names into ICU's canonical identifier and reads language, region and language tag
 * back out of it. The constructor canonicalizes once and only the resulting string is kept; the
 * queries build a temporary ICU locale from it. The process's locale takes its name from the
 * environment and passes through the same constructor.
 */
#include "Calendar/Locale.h"

#include <unicode/locid.h>

#include <cstdlib>

namespace nimbrel {
namespace {

std::string canonicalIdentifier(std::string_view identifier) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string text(identifier);
  // A hyphen selects BCP 47 parsing, so "de-DE" becomes "de_DE"; other text is taken as an ICU id.
  const icu::Locale locale = text.find('-') != std::string::npos
                                 ? icu::Locale::forLanguageTag(text, status)
                                 : icu::Locale(text.c_str());
  if (U_FAILURE(status) || locale.isBogus()) return text;
  return locale.getName();
}

// POSIX locale names look like "de_DE.UTF-8@euro"; only the part before the
// codeset names the conventions.
std::string identifierFromEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string name(value);
    // "C.UTF-8" is cut to "C" and so gives "en_US_POSIX"; a name without "." or "@" stays whole.
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
    return name;
  }
  return "en_US_POSIX";
}

}  // namespace

Locale::Locale(std::string_view identifier) : identifier_(canonicalIdentifier(identifier)) {}

std::string Locale::languageTag() const {
  if (identifier_ == "en_US_POSIX") return "en-US";
  UErrorCode status = U_ZERO_ERROR;
  const std::string tag = icu::Locale(identifier_.c_str()).toLanguageTag<std::string>(status);
  if (U_FAILURE(status) || tag.empty()) return "und";
  return tag;
}

std::optional<std::string> Locale::languageCode() const {
  const icu::Locale locale(identifier_.c_str());
  const char* language = locale.getLanguage();
  if (locale.isBogus() || language == nullptr || *language == '\0') return std::nullopt;
  // The text belongs to the local ICU locale, so it is copied before that goes away.
  return std::string(language);
}

std::optional<std::string> Locale::regionCode() const {
  const icu::Locale locale(identifier_.c_str());
  const char* region = locale.getCountry();
  if (locale.isBogus() || region == nullptr || *region == '\0') return std::nullopt;
  return std::string(region);
}

const Locale& Locale::current() {
  static const Locale locale(identifierFromEnvironment());
  return locale;
}

}  // namespace nimbrel

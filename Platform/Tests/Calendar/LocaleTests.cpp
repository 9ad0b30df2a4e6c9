/*
 * Checks through a table of identifiers how a locale string is split into an optional language and
 * an optional region.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Calendar/Locale.h"

namespace nimbrel {
namespace {

TEST(LocaleCodes, LanguageAndRegionComeFromTheIdentifier) {
  struct Case {
    std::string identifier;
    std::optional<std::string> language;
    std::optional<std::string> region;
  };
  // The script Hans is not taken for a region but the digits 419 are, and a leading separator
  // leaves the language empty.
  const std::vector<Case> cases = {
      {"en_US", "en", "US"},      {"de-DE", "de", "DE"},       {"en_US_POSIX", "en", "US"},
      {"es_419", "es", "419"},    {"fr", "fr", std::nullopt},  {"zh_Hans", "zh", std::nullopt},
      {"zh-Hant-TW", "zh", "TW"}, {"_US", std::nullopt, "US"}, {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    const Locale locale(c.identifier);
    EXPECT_EQ(locale.languageCode(), c.language);
    EXPECT_EQ(locale.regionCode(), c.region);
  }
}

}  // namespace
}  // namespace nimbrel

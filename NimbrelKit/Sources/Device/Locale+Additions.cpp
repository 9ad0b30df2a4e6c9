/*
 * Joins a locale's language and region codes, substituting words for missing ones.
 */
#include "Device/Locale+Additions.h"

namespace nimbrel {

std::string string(const Locale& locale) {
  return locale.languageCode().value_or("Unknown Language") + "-" +
         locale.regionCode().value_or("Unknown Region");
}

}  // namespace nimbrel

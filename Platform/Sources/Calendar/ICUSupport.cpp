/*
 * Converts text and locales between the project's types and ICU's, and quotes literal text for use
 * inside ICU patterns.
 */
#include "Calendar/ICUSupport.h"

namespace nimbrel::icu_support {

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString fromUTF8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

icu::Locale toICU(const Locale& locale) { return icu::Locale(locale.identifier().c_str()); }

icu::UnicodeString quotedPatternLiteral(const icu::UnicodeString& text) {
  icu::UnicodeString quoted(u'\'');
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t unit = text.charAt(i);
    // An apostrophe would end the quoted run, so it is doubled: o'clock becomes 'o''clock'.
    if (unit == u'\'') quoted.append(u'\'');
    quoted.append(unit);
  }
  quoted.append(u'\'');
  return quoted;
}

}  // namespace nimbrel::icu_support

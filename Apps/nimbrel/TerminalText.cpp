/*
 * Removes, adds and measures characters in UTF-8 text for a terminal view. Deleting works in
 * grapheme clusters found by ICU, typing adds one code point, and fitting counts the terminal
 * columns of each code point. The functions share no state, and positions in the text are byte
 * offsets throughout.
 */
#include "TerminalText.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <wchar.h>

#include <memory>

namespace nimbrel::cli {

std::string withoutLastGrapheme(std::string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  icu::LocalUTextPointer utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status)) breaks->setText(utext.getAlias(), status);
  if (U_FAILURE(status)) {
    // Without break data a code point is the best unit there is.
    std::size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // Continuation bytes (10xxxxxx) were skipped backwards to the lead byte: for "a" and a
    // two-byte character, size 3, `end` goes from 2 to 1 and "a" is kept.
    return std::string(text.substr(0, end));
  }
  // Over a UTF-8 UText the boundary is a byte offset, so it can cut the string directly. "a", "e"
  // and a combining acute (U+0301) take 4 bytes; the boundary before the end is 1, leaving "a".
  const int32_t start = breaks->preceding(static_cast<int32_t>(text.size()));
  const std::size_t kept = start == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(start);
  return std::string(text.substr(0, kept));
}

bool appendTypedCharacter(std::string& text, char32_t codePoint) {
  const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (control || surrogate || codePoint > 0x10FFFF) return false;
  uint8_t bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  // This macro does no checking of its own, so the range tests above must come first.
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(codePoint));
  text.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  return true;
}

std::wstring fitToColumns(std::string_view text, int columns, int* usedColumns) {
  std::wstring result;
  int used = 0;
  int32_t index = 0;
  const auto length = static_cast<int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  while (index < length) {
    UChar32 codePoint = 0;
    U8_NEXT(bytes, index, length, codePoint);
    // U8_NEXT gives a negative value for ill-formed bytes but still moves `index` forward, so the
    // loop ends.
    if (codePoint < 0) codePoint = 0xFFFD;
    auto character = static_cast<wchar_t>(codePoint);
    int width = ::wcwidth(character);
    if (width < 0) {
      character = L' ';
      width = 1;
    }
    // With 5 columns and 4 used, a character of width 2 would make 6 and ends the loop, reporting
    // 4. A combining mark has width 0 and still fits in a full row.
    if (used + width > columns) break;
    result.push_back(character);
    used += width;
  }
  if (usedColumns != nullptr) *usedColumns = used;
  return result;
}

}  // namespace nimbrel::cli

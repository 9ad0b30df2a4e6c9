/*
 * Converts text between UTF-8 and the UTF-16 of JavaScriptCore strings and manages the reference a
 * JSString owns. Both directions replace ill-formed input with U+FFFD and carry on, so bad text
 * never ends a conversion early. Copies retain the string, moves transfer the reference, and the
 * destructor releases what is left.
 */
#include "JavaScript/JSString.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "Foundation/Precondition.h"

namespace nimbrel::js_detail {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence starting at `i`; returns the code point and
// advances `i`, or U+FFFD for a malformed byte (advancing by one).
char32_t decodeUTF8(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  const std::uint8_t lead = byte(i);
  std::size_t length = 0;
  char32_t codePoint = 0;
  char32_t minimum = 0;
  // Continuation bytes, C0, C1 and F5 upwards can't start a sequence and fall through to the last
  // branch. The minimum is the smallest code point that needs the chosen length.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    minimum = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t next = byte(i + k);
    // Skipping only the lead byte lets the next one be read afresh: C3 41 gives U+FFFD and then
    // "A".
    if ((next & 0xC0u) != 0x80u) {
      ++i;
      return kReplacement;
    }
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  // Rejects overlong forms, values past the Unicode range and encoded surrogates. E0 80 80 decodes
  // to 0, below the minimum 0x800, and so ends as three U+FFFD, one for each byte.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return codePoint;
}

// Splits the code point into six-bit groups behind a lead byte that tells the length: U+20AC
// becomes E2 82 AC.
void appendUTF8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

JSStringRef makeString(std::string_view utf8) {
  std::vector<JSChar> units;
  // The byte count is an upper bound, since four bytes make at most a surrogate pair and a bad
  // byte makes one unit.
  units.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    if (lead < 0x80) {
      units.push_back(lead);
      ++i;
      continue;
    }
    const char32_t codePoint = decodeUTF8(utf8, i);
    if (codePoint >= 0x10000) {
      // Code points past 0xFFFF need a surrogate pair: U+1F600 has offset 0xF600, which gives D83D
      // and DE00.
      const char32_t offset = codePoint - 0x10000;
      units.push_back(static_cast<JSChar>(0xD800 + (offset >> 10)));
      units.push_back(static_cast<JSChar>(0xDC00 + (offset & 0x3FF)));
    } else {
      units.push_back(static_cast<JSChar>(codePoint));
    }
  }
  return JSStringCreateWithCharacters(units.data(), units.size());
}

}  // namespace

JSString::JSString(std::string_view utf8) : string_(makeString(utf8)) {}

JSString JSString::adopt(JSStringRef string) {
  precondition(string != nullptr, "JSString::adopt of a null string");
  return JSString(Adopt{}, string);
}

JSString::JSString(const JSString& other) : string_(JSStringRetain(other.string_)) {}

JSString& JSString::operator=(const JSString& other) {
  if (this != &other) {
    // The copy retains the new string first; after the swap its destructor releases the old one.
    JSString copy(other);
    std::swap(string_, copy.string_);
  }
  return *this;
}

// The source is left null, which is why the destructor tests for null.
JSString::JSString(JSString&& other) noexcept : string_(std::exchange(other.string_, nullptr)) {}

JSString& JSString::operator=(JSString&& other) noexcept {
  // The old reference moves into the other object and is released when that one is destroyed.
  std::swap(string_, other.string_);
  return *this;
}

JSString::~JSString() {
  if (string_ != nullptr) JSStringRelease(string_);
}

std::string toUTF8(JSStringRef string) {
  const JSChar* units = JSStringGetCharactersPtr(string);
  const std::size_t length = JSStringGetLength(string);
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t unit = units[i];
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
               units[i + 1] <= 0xDFFF) {
      const char32_t high = unit - 0xD800u;
      const char32_t low = units[i + 1] - 0xDC00u;
      // Reverses the split in makeString: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra increment then skips the low half.
      appendUTF8(out, 0x10000 + (high << 10) + low);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendUTF8(out, kReplacement);
    } else {
      appendUTF8(out, unit);
    }
  }
  return out;
}

}  // namespace nimbrel::js_detail

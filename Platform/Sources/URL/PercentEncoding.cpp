/*
 * Converts between raw bytes and their "%XX" form. The encoder asks a character set which bytes
 * may stand as they are; the sets for the URL parts are built at compile time from the unreserved
 * characters plus each part's delimiters. There are two decoders: a strict one that gives up on
 * malformed input, and a lenient one that keeps what it cannot decode.
 */
#include "URL/PercentEncoding.h"

#include "Foundation/Hex.h"
#include "Foundation/UTF8.h"

namespace nimbrel {
namespace {

constexpr std::string_view kUnreserved =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
constexpr std::string_view kSubDelimiters = "!$&'()*+,;=";

constexpr URLCharacterSet kUnreservedSet{kUnreserved};
constexpr URLCharacterSet kQuerySet = kUnreservedSet.adding(kSubDelimiters).adding(":@/?");
// Lacks "?" and "#", which would end the path, so both are escaped there. The query set above
// admits "?" but not "#".
constexpr URLCharacterSet kPathSet = kUnreservedSet.adding(kSubDelimiters).adding(":@/");
constexpr URLCharacterSet kHostSet = kUnreservedSet.adding(kSubDelimiters).adding(":[]");
constexpr URLCharacterSet kUserSet = kUnreservedSet.adding(kSubDelimiters);
constexpr URLCharacterSet kPasswordSet = kUnreservedSet.adding(kSubDelimiters).adding(":");

}  // namespace

URLCharacterSet URLCharacterSet::urlQueryAllowed() { return kQuerySet; }
URLCharacterSet URLCharacterSet::urlFragmentAllowed() { return kQuerySet; }
URLCharacterSet URLCharacterSet::urlPathAllowed() { return kPathSet; }
URLCharacterSet URLCharacterSet::urlHostAllowed() { return kHostSet; }
URLCharacterSet URLCharacterSet::urlUserAllowed() { return kUserSet; }
URLCharacterSet URLCharacterSet::urlPasswordAllowed() { return kPasswordSet; }

std::string percentEncoded(std::string_view text, const URLCharacterSet& allowed) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    // `char` may be signed, so the byte is made unsigned before the set lookup and the hex output.
    const auto byte = static_cast<unsigned char>(c);
    if (allowed.contains(byte)) {
      result.push_back(c);
    } else {
      result.push_back('%');
      appendHexByte(result, byte, HexCase::upper);
    }
  }
  return result;
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result.push_back(text[i]);
      continue;
    }
    // The "%" and two digits need three bytes: in "a%4" the "%" is at 1, 3 - 1 = 2 remain, and
    // decoding fails.
    if (text.size() - i < 3) return std::nullopt;
    const int high = hexDigitValue(text[i + 1]);
    const int low = hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    result.push_back(static_cast<char>(high * 16 + low));
    // Together with the loop's own step this passes the whole escape. Output is not scanned again,
    // so "%2541" gives "%41", not "A".
    i += 2;
  }
  // Checked on the whole result, since one character may span several escapes, as in "%C3%A9".
  if (!isValidUTF8(result.data(), result.size())) return std::nullopt;
  return result;
}

std::string percentDecodedBytes(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" with fewer than two bytes after it falls through and is copied, so "100%" stays
    // "100%"; "%zz" is kept likewise.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexDigitValue(text[i + 1]);
      const int low = hexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        result.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    result.push_back(text[i]);
  }
  return result;
}

}  // namespace nimbrel

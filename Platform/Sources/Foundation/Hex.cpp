/*
 * Turns bytes into hex text and back, one digit pair per byte, using the digit helpers of the
 * header.
 */
#include "Foundation/Hex.h"

namespace nimbrel {

std::string hexString(std::span<const std::uint8_t> bytes, HexCase letterCase) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) appendHexByte(text, byte, letterCase);
  return text;
}

std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigitValue(text[i]);
    const int low = hexDigitValue(text[i + 1]);
    // A -1 from either digit drops the whole result, so a caller never gets the bytes of a valid
    // prefix.
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

}  // namespace nimbrel

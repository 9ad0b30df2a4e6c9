/*
 * Turns bytes into base64 text and back. Both encoders run one bit-packing routine and differ only
 * in the alphabet and the padding they pass to it. The decoders look characters up in one reverse
 * table, built at compile time from the standard alphabet, so the URL-safe reader first rewrites
 * its two special characters and then hands over to the lenient one. Bad input yields an empty
 * optional and never a partial result.
 */
#include "Coding/Base64.h"

#include <array>
#include <cstdint>

namespace nimbrel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Bytes outside the standard alphabet map to -1, "=" included, so decoders must deal with padding
// before they look a character up.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

std::string encode(std::span<const std::uint8_t> data, const char* alphabet, bool padded) {
  std::string out;
  // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t chunk = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) |
                                std::uint32_t{data[i + 2]};
    out += alphabet[(chunk >> 18) & 63];
    out += alphabet[(chunk >> 12) & 63];
    out += alphabet[(chunk >> 6) & 63];
    out += alphabet[chunk & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    // One or two bytes remain. The missing low bits stay zero, so the single byte 0x4D gives
    // indices 19 and 16, "TQ", and then "==" when padded.
    std::uint32_t chunk = std::uint32_t{data[i]} << 16;
    if (rest == 2) chunk |= std::uint32_t{data[i + 1]} << 8;
    out += alphabet[(chunk >> 18) & 63];
    out += alphabet[(chunk >> 12) & 63];
    if (rest == 2) out += alphabet[(chunk >> 6) & 63];
    if (padded) out.append(3 - rest, '=');
  }
  return out;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, kAlphabet, true);
}

std::string base64Encode(std::string_view bytes) { return base64Encode(bytesOf(bytes)); }

std::string base64URLEncode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, kURLAlphabet, false);
}

std::string base64URLEncode(std::string_view bytes) { return base64URLEncode(bytesOf(bytes)); }

std::optional<Data> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // The length is a nonzero multiple of four here, so the second last character exists.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  Data out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t chunk = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Padding counts only in the final positions of the last group; any other "=" reaches the
      // table and fails, as in "A===".
      if (last && c == '=' && j >= 4 - padding) {
        chunk <<= 6;
        continue;
      }
      const std::int8_t digit = kDecodeTable[static_cast<unsigned char>(c)];
      if (digit < 0) return std::nullopt;
      chunk = (chunk << 6) | static_cast<std::uint32_t>(digit);
    }
    out.push_back(static_cast<std::uint8_t>(chunk >> 16));
    if (!last || padding < 2) out.push_back(static_cast<std::uint8_t>(chunk >> 8));
    if (!last || padding < 1) out.push_back(static_cast<std::uint8_t>(chunk));
  }
  return out;
}

std::optional<Data> base64DecodeLenient(std::string_view text) {
  Data bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  std::size_t digits = 0;
  std::size_t padding = 0;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    const std::int8_t digit = kDecodeTable[static_cast<unsigned char>(c)];
    if (digit < 0) continue;
    if (padding > 0) return std::nullopt;
    ++digits;
    // Older bits may fall off the top of the word; at most 12 low bits are still pending after
    // each shift.
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes.push_back(static_cast<std::uint8_t>((bits >> bitCount) & 0xFF));
    }
  }
  // The second test rejects "A===", which makes a whole group but holds only six bits.
  if ((digits + padding) % 4 != 0 || digits % 4 == 1) return std::nullopt;
  return bytes;
}

std::optional<Data> base64URLDecode(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  // The outer modulo keeps complete text as it is: length 6 gets two "=", length 8 none.
  standard.append((4 - standard.size() % 4) % 4, '=');
  return base64DecodeLenient(standard);
}

}  // namespace nimbrel

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// Hexadecimal digits: the one table behind every byte written as hex (digests,
// escapes, percent-encoding, identifiers) and every hex digit read. Pure
// functions, safe from any thread.

enum class HexCase { lower, upper };

// The digit of `value` (0 to 15; higher bits are ignored).
constexpr char hexDigit(unsigned value, HexCase letterCase = HexCase::lower) {
  constexpr char kLower[] = "0123456789abcdef";
  constexpr char kUpper[] = "0123456789ABCDEF";
  return (letterCase == HexCase::lower ? kLower : kUpper)[value & 0xF];
}

// The value of a hex digit of either case; -1 for any other character.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the two digits of `byte`, the high one first.
inline void appendHexByte(std::string& out, std::uint8_t byte,
                          HexCase letterCase = HexCase::lower) {
  out += hexDigit(byte >> 4, letterCase);
  out += hexDigit(byte, letterCase);
}

// Every byte as two digits, in order.
std::string hexString(std::span<const std::uint8_t> bytes, HexCase letterCase = HexCase::lower);

// The bytes of text made of digit pairs (either case); nothing for an odd
// length or any other character.
std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view text);

}  // namespace nimbrel

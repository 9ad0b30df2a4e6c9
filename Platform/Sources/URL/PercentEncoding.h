#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// A set of ASCII bytes that may stand unescaped in one part of a URL. Every
// byte outside the set (all non-ASCII bytes included) is percent-encoded. A
// plain value, safe to share between threads.
class URLCharacterSet {
 public:
  constexpr URLCharacterSet() = default;
  // The set of exactly the ASCII characters in `characters`.
  constexpr explicit URLCharacterSet(std::string_view characters) {
    for (char c : characters) insert(c);
  }

  constexpr bool contains(unsigned char byte) const {
    return byte < 128 && (bits_[byte / 64] >> (byte % 64) & 1u) != 0;
  }
  // This set without the characters in `characters`.
  constexpr URLCharacterSet removing(std::string_view characters) const {
    URLCharacterSet result = *this;
    for (char c : characters) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 128) result.bits_[byte / 64] &= ~(std::uint64_t{1} << (byte % 64));
    }
    return result;
  }
  constexpr URLCharacterSet adding(std::string_view characters) const {
    URLCharacterSet result = *this;
    for (char c : characters) result.insert(c);
    return result;
  }

  // The characters allowed unescaped in each part of a URL: letters, digits
  // and "-._~" everywhere, plus the delimiters that part may hold.
  static URLCharacterSet urlQueryAllowed();
  static URLCharacterSet urlFragmentAllowed();
  static URLCharacterSet urlPathAllowed();
  static URLCharacterSet urlHostAllowed();
  static URLCharacterSet urlUserAllowed();
  static URLCharacterSet urlPasswordAllowed();

 private:
  constexpr void insert(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 128) bits_[byte / 64] |= std::uint64_t{1} << (byte % 64);
  }

  std::array<std::uint64_t, 2> bits_{};
};

// `text` with every byte outside `allowed` written as "%XX" (upper-case hex).
// Works on bytes, so text that is not UTF-8 is encoded byte by byte too.
std::string percentEncoded(std::string_view text, const URLCharacterSet& allowed);

// Decodes every "%XX" sequence. Absent when a "%" is not followed by two hex
// digits or when the decoded bytes are not valid UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text);

// Decodes every well-formed "%XX" sequence to its byte, keeping anything else
// as it is and without checking UTF-8; for file-system paths, which are bytes.
std::string percentDecodedBytes(std::string_view text);

}  // namespace nimbrel

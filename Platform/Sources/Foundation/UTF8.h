#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// Whether `size` bytes at `data` are well-formed UTF-8: no overlong forms, no
// surrogates, nothing beyond U+10FFFF, no truncated sequence. The empty
// input is valid. Thread-safe; vectorised, so cheap to call on every input.
bool isValidUTF8(const void* data, std::size_t size);
inline bool isValidUTF8(std::string_view text) { return isValidUTF8(text.data(), text.size()); }
inline bool isValidUTF8(const std::vector<std::uint8_t>& bytes) {
  return isValidUTF8(bytes.data(), bytes.size());
}

// The largest length of at most `limit` bytes at which `text` can be cut
// without splitting a character (the start of the next character, or the
// end): where a long text is shortened for a record or a kept entry.
inline std::size_t utf8CutLength(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace nimbrel

namespace nimbrel {

// `bytes` as well-formed UTF-8: valid sequences unchanged, each maximal
// ill-formed subpart (a byte that cannot start a sequence, or the valid
// start of a sequence that breaks off) replaced by U+FFFD, as decoders of
// outside text conventionally do. Thread-safe.
std::string repairingUTF8(std::string_view bytes);

}  // namespace nimbrel

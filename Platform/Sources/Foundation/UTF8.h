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

}  // namespace nimbrel

namespace nimbrel {

// `bytes` as well-formed UTF-8: valid sequences unchanged, each maximal
// ill-formed subpart (a byte that cannot start a sequence, or the valid
// start of a sequence that breaks off) replaced by U+FFFD, as decoders of
// outside text conventionally do. Thread-safe.
std::string repairingUTF8(std::string_view bytes);

}  // namespace nimbrel

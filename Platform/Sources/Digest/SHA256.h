#pragma once

#include <cstddef>
#include <string>

namespace nimbrel {

// The SHA-256 digest of `count` bytes at `bytes` as 64 lower-case hexadecimal
// digits. Thread-safe; never fails.
std::string sha256Hex(const void* bytes, std::size_t count);

}  // namespace nimbrel

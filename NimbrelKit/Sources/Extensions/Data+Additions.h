#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Foundation/Value.h"

// Operations on byte buffers. Pure functions, safe from any thread.
namespace nimbrel {

// The SHA-256 digest of all bytes as 64 lower-case hexadecimal digits.
std::string sha256(const Data& data);
// The same digest over `count` bytes at `bytes`.
std::string sha256OfBytes(const void* bytes, std::size_t count);

// A file type guessed from the first byte alone: 0xFF "jpg", 0x89 "png",
// 'G' "gif", 'I' or 'M' "tiff"; absent for any other byte and for no bytes.
std::optional<std::string> pathExtension(const Data& data);

}  // namespace nimbrel

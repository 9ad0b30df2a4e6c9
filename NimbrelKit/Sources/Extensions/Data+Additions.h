#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "JSON/JSONDecoder.h"
#include "JSON/JSONParser.h"

// Operations on byte buffers. Pure functions, safe from any thread.
namespace nimbrel {

// The SHA-256 digest of all bytes as 64 lower-case hexadecimal digits.
std::string sha256(const Data& data);
// The same digest over `count` bytes at `bytes`.
std::string sha256OfBytes(const void* bytes, std::size_t count);

// A file type guessed from the first byte alone: 0xFF "jpg", 0x89 "png",
// 'G' "gif", 'I' or 'M' "tiff"; absent for any other byte and for no bytes.
std::optional<std::string> pathExtension(const Data& data);

// The bytes as JSON decoded into T by a default `JSONDecoder`; its
// `DecodingError`s pass through unchanged.
template <Decodable T>
Result<T> decodeObject(const Data& data) {
  return JSONDecoder().decode<T>(data);
}

// The bytes parsed as JSON with `options` when the top level is an object.
// Fails with the parser's error for text that is not JSON, and with a
// NimbrelError "Failed to decode dictionary from data. The object is in
// different format: <the value's description>" for any other top level.
Result<Dictionary> decodeJSONDictionary(const Data& data, const JSONReadOptions& options = {});

}  // namespace nimbrel

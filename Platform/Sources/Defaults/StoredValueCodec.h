#pragma once

#include <cstddef>
#include <cstdint>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// The stored form of arrays and dictionaries in a defaults database: one
// MessagePack value. Kinds map one to one: nil, bool, int (64-bit signed),
// float 64 (always 64-bit so doubles are kept bit for bit), str, bin for
// data, array, map with string keys in their order; a date is the extension
// type 1 with an 8-byte big-endian IEEE double of seconds since 1970 (the
// standard timestamp extension would round sub-nanosecond fractions).
// Part of the store's file format: change it only with a new format version.

// The deepest nesting stored; deeper values are refused rather than written
// in a form that could not be read back.
inline constexpr std::size_t kMaximumStoredNesting = 512;

// Encodes `value` (any kind). Fails with `UserDefaultsError::unsupportedValue`
// when it nests deeper than `kMaximumStoredNesting` or a part is too large.
Result<Data> encodeStoredValue(const Value& value);

// Decodes bytes written by `encodeStoredValue`. Fails with
// `UserDefaultsError::corruptValue` on anything else (truncated, trailing
// bytes, unknown extension, non-string map key, too deep).
Result<Value> decodeStoredValue(const std::uint8_t* bytes, std::size_t size);

}  // namespace nimbrel

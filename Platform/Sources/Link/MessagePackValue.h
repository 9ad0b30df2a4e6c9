#pragma once

#include <cstddef>
#include <cstdint>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// The property-list value in MessagePack, one kind to one kind: null nil,
// bool bool, integer int (smallest form), real float64, string str, data
// bin, date the timestamp extension (type -1, smallest of the 32-, 64- and
// 96-bit forms; nanosecond precision), array array, dictionary map in its
// order. Encoding fails only for a date that is not finite or beyond the
// 96-bit form's range (LinkError::notTransferable).
Result<void> appendMessagePack(Data& out, const Value& value);

// Decodes a buffer that holds exactly one MessagePack object (no trailing
// bytes), as MessageDecoder does each message it has framed. Fails with
// LinkError::invalidMessage for what has no property-list form: an unsigned
// integer above the int64 range, a map key that is not a string or repeats,
// an extension other than a well-formed timestamp, nesting deeper than 256
// non-empty containers. float32 widens to a real.
Result<Value> decodeMessagePack(const std::uint8_t* bytes, std::size_t size);

}  // namespace nimbrel

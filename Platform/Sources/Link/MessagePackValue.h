#pragma once

#include <cstddef>
#include <cstdint>
#include <msgpack/object_fwd_decl.hpp>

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

// Decodes one already-parsed MessagePack object. Fails with
// LinkError::invalidMessage for what has no property-list form: an unsigned
// integer above the int64 range, a map key that is not a string or repeats,
// an extension other than a well-formed timestamp. float32 widens to a real.
// Nesting is bounded by the parser's depth limit, not here.
Result<Value> valueFromMessagePack(const msgpack::object& object);

// Decodes a buffer that holds exactly one MessagePack object (no trailing
// bytes). For tests and tools; the link decodes streams with MessageDecoder.
Result<Value> decodeMessagePack(const std::uint8_t* bytes, std::size_t size);

}  // namespace nimbrel

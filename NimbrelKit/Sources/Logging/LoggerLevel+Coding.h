#pragma once

#include "Coding/Decoder.h"
#include "Coding/Encoder.h"
#include "Logging/Logger.h"

namespace nimbrel {

// A level is encoded as its integer raw value.
template <>
struct EncodingTraits<Logger::Level> {
  static Result<void> encode(Logger::Level level, Encoder& encoder);
};

// Decoding reads an integer; one outside 0 to 3 fails with a dataCorrupted
// DecodingError "Cannot initialize Level from invalid Int value <n>".
template <>
struct DecodingTraits<Logger::Level> {
  static Result<Logger::Level> decode(const Decoder& decoder);
};

}  // namespace nimbrel

/*
 * Converts a log level to and from its integer raw value. A failed integer read passes on its own
 * error, so only a number that was read but names no level becomes the corrupted-data error.
 */
#include <string>

#include "Logging/LoggerLevel+Coding.h"

namespace nimbrel {

Result<void> EncodingTraits<Logger::Level>::encode(Logger::Level level, Encoder& encoder) {
  return encoder.encode(Logger::rawValue(level));
}

Result<Logger::Level> DecodingTraits<Logger::Level>::decode(const Decoder& decoder) {
  const Result<std::int64_t> raw = decoder.decode<std::int64_t>();
  if (!raw) return raw.error();
  if (const auto level = Logger::levelFromRawValue(*raw)) return *level;
  return decoder.dataCorruptedError("Cannot initialize Level from invalid Int value " +
                                    std::to_string(*raw));
}

}  // namespace nimbrel

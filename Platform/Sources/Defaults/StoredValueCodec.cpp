/*
 * Turns a Value into MessagePack bytes and back, using one shared format constant so that both
 * directions agree on dates, reals and depth. The MessagePack codec does the work, and its errors
 * are rewritten here as unsupportedValue when encoding and corruptValue when decoding.
 */
#include "Defaults/StoredValueCodec.h"

#include "Defaults/UserDefaultsError.h"
#include "MessagePack/MessagePackCodec.h"

namespace nimbrel {
namespace {

// The store's file format: reals always float 64 and dates as doubles, so
// every value reads back bit for bit.
const MessagePackFormat kStoreFormat{
    .dates = MessagePackFormat::Dates::float64Extension,
    .integralRealsAsIntegers = false,
    .maximumDepth = kMaximumStoredNesting,
    .parserDepthLimit = kMaximumStoredNesting + 2,
    .refuseDuplicateKeys = false,
};

// Rewraps only a MessagePackError, keeping its message after the prefix. Any other error passes
// through with its own type.
Error storeError(const Error& error, UserDefaultsError::Code code, const char* prefix) {
  const auto* codec = error.as<MessagePackError>();
  if (codec == nullptr) return error;
  return UserDefaultsError(code, prefix + codec->message());
}

}  // namespace

Result<Data> encodeStoredValue(const Value& value) {
  Data bytes;
  if (auto packed = appendMessagePack(bytes, value, kStoreFormat); !packed) {
    return storeError(packed.error(), UserDefaultsError::Code::unsupportedValue,
                      "The value cannot be stored: ");
  }
  return bytes;
}

Result<Value> decodeStoredValue(const std::uint8_t* bytes, std::size_t size) {
  auto value = decodeMessagePack(bytes, size, kStoreFormat);
  if (!value) {
    return storeError(value.error(), UserDefaultsError::Code::corruptValue,
                      "A stored value is not valid: ");
  }
  return value;
}

}  // namespace nimbrel

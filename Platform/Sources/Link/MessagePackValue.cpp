#include "Link/MessagePackValue.h"

#include "Link/LinkError.h"
#include "MessagePack/MessagePackCodec.h"

namespace nimbrel {
namespace {

// The link's wire format. Reals keep the packer's shortest form, which
// writes integral reals as integers: part of the protocol as peers speak it.
const MessagePackFormat kLinkFormat{
    .dates = MessagePackFormat::Dates::timestamp,
    .integralRealsAsIntegers = true,
    .maximumDepth = std::nullopt,
    .parserDepthLimit = 256,
    .refuseDuplicateKeys = true,
};

Error linkError(const Error& error) {
  const auto* codec = error.as<MessagePackError>();
  if (codec == nullptr) return error;
  return LinkError(codec->errorCode() == MessagePackError::notEncodable ? LinkError::notTransferable
                                                                        : LinkError::invalidMessage,
                   codec->message());
}

}  // namespace

Result<void> appendMessagePack(Data& out, const Value& value) {
  auto packed = appendMessagePack(out, value, kLinkFormat);
  if (!packed) return linkError(packed.error());
  return packed;
}

Result<Value> decodeMessagePack(const std::uint8_t* bytes, std::size_t size) {
  auto value = decodeMessagePack(bytes, size, kLinkFormat);
  if (!value) return linkError(value.error());
  return value;
}

}  // namespace nimbrel

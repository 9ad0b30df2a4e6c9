/*
 * Converts between LinkMessage values and MessagePack-RPC arrays. Encoding appends straight to the
 * caller's buffer, with headers, ids and method names going through the packer and nested values
 * through appendMessagePack. Decoding starts from an already unpacked Value, checks the array's
 * shape and hands the parts to the factory for its message type. Both directions report failure
 * through Result.
 */
#include "Link/LinkMessage.h"

#include <limits>
#include <utility>

#include "Link/LinkError.h"
#include "Link/MessagePackValue.h"
#include "MessagePack/MessagePackWriter.h"

namespace nimbrel {
namespace {

LinkError invalid(std::string message) {
  return LinkError(LinkError::invalidMessage, std::move(message));
}

void packHeader(MessagePackPacker& packer, std::uint32_t count, LinkMessage::Type type) {
  packer.pack_array(count);
  packer.pack_uint8(static_cast<std::uint8_t>(type));
}

void packString(MessagePackPacker& packer, const std::string& text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  packer.pack_str(size).pack_str_body(text.data(), size);
}

Result<std::uint32_t> readMsgid(const Value& value) {
  auto id = value.integerValue();
  // The range is checked on the wide integer before the narrowing cast: 4294967296 is refused
  // here, while the cast alone would turn it into 0 and match another request.
  if (!id || *id < 0 || *id > std::numeric_limits<std::uint32_t>::max()) {
    return invalid("Message id is not an unsigned 32-bit integer");
  }
  return static_cast<std::uint32_t>(*id);
}

}  // namespace

LinkMessage LinkMessage::request(std::uint32_t msgid, std::string method, Value::Array params) {
  LinkMessage message;
  message.type = Type::request;
  message.msgid = msgid;
  message.method = std::move(method);
  message.params = std::move(params);
  return message;
}

// Takes the result before the error, the reverse of their order on the wire; callers and the two
// conversions below must not mix them up.
LinkMessage LinkMessage::response(std::uint32_t msgid, Value result, Value error) {
  LinkMessage message;
  message.type = Type::response;
  message.msgid = msgid;
  message.result = std::move(result);
  message.error = std::move(error);
  return message;
}

LinkMessage LinkMessage::notification(std::string method, Value::Array params) {
  LinkMessage message;
  message.type = Type::notification;
  message.method = std::move(method);
  message.params = std::move(params);
  return message;
}

Result<void> appendLinkMessage(Data& out, const LinkMessage& message) {
  // Remembers where this message starts, because `out` may already hold earlier messages that a
  // failure must not touch.
  const std::size_t mark = out.size();
  MessagePackWriter writer{out};
  MessagePackPacker packer(writer);
  // The packer and appendMessagePack take turns on the same buffer, so the order of the calls is
  // the order of the bytes.
  auto packParams = [&]() -> Result<void> {
    // A MessagePack array header holds at most a 32-bit count, so the size is checked before it is
    // cast.
    if (message.params.size() > std::numeric_limits<std::uint32_t>::max()) {
      return LinkError(LinkError::notTransferable, "Too many parameters");
    }
    packer.pack_array(static_cast<std::uint32_t>(message.params.size()));
    for (const Value& param : message.params) {
      if (auto packed = appendMessagePack(out, param); !packed) return packed;
    }
    return success();
  };
  Result<void> packed;
  switch (message.type) {
    case LinkMessage::Type::request:
      packHeader(packer, 4, message.type);
      packer.pack_uint32(message.msgid);
      packString(packer, message.method);
      packed = packParams();
      break;
    case LinkMessage::Type::response:
      packHeader(packer, 4, message.type);
      packer.pack_uint32(message.msgid);
      // The error goes first, as the wire order is [1, msgid, error, result]. The result is packed
      // only if the error was, so the first failure is the one returned.
      packed = appendMessagePack(out, message.error);
      if (packed) packed = appendMessagePack(out, message.result);
      break;
    case LinkMessage::Type::notification:
      packHeader(packer, 3, message.type);
      packString(packer, message.method);
      packed = packParams();
      break;
  }
  // By now the header and perhaps some parameters are in `out`; cutting back to the mark removes
  // this partial message and leaves earlier ones whole.
  if (!packed) out.resize(mark);
  return packed;
}

Result<LinkMessage> linkMessageFromValue(Value value) {
  Value::Array* fields = value.arrayValue();
  if (fields == nullptr) return invalid("Message is not an array");
  if (fields->empty()) return invalid("Message is an empty array");
  auto type = (*fields)[0].integerValue();
  if (!type) return invalid("Message type is not an integer");
  // Copies the text out of a const field, whereas moveParams below empties its field. That is fine
  // there, as this function owns `value`.
  auto moveString = [](const Value& field) -> Result<std::string> {
    const std::string* text = field.stringValue();
    if (text == nullptr) return invalid("Method name is not a string");
    return *text;
  };
  auto moveParams = [](Value& field) -> Result<Value::Array> {
    Value::Array* params = field.arrayValue();
    if (params == nullptr) return invalid("Parameters are not an array");
    return std::move(*params);
  };
  // Switches on the full integer rather than on a cast to Type, so that 256 is reported as unknown
  // instead of wrapping to 0 and passing for a request.
  switch (*type) {
    case 0: {
      // The length is checked before any further field is indexed; only field 0 is known to exist
      // up to here.
      if (fields->size() != 4) return invalid("Request is not an array of 4");
      auto msgid = readMsgid((*fields)[1]);
      if (!msgid) return msgid.error();
      auto method = moveString((*fields)[2]);
      if (!method) return method.error();
      auto params = moveParams((*fields)[3]);
      if (!params) return params.error();
      return LinkMessage::request(*msgid, std::move(method).value(), std::move(params).value());
    }
    case 1: {
      if (fields->size() != 4) return invalid("Response is not an array of 4");
      auto msgid = readMsgid((*fields)[1]);
      if (!msgid) return msgid.error();
      // Field 3 is the result and field 2 the error, swapped here to fit the factory. Neither is
      // checked for its kind, so a response with both set passes.
      return LinkMessage::response(*msgid, std::move((*fields)[3]), std::move((*fields)[2]));
    }
    case 2: {
      if (fields->size() != 3) return invalid("Notification is not an array of 3");
      auto method = moveString((*fields)[1]);
      if (!method) return method.error();
      auto params = moveParams((*fields)[2]);
      if (!params) return params.error();
      return LinkMessage::notification(std::move(method).value(), std::move(params).value());
    }
    default:
      return invalid("Unknown message type " + std::to_string(*type));
  }
}

}  // namespace nimbrel

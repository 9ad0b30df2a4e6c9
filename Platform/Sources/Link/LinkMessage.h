#pragma once

#include <cstdint>
#include <string>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// One MessagePack-RPC message:
//   request      [0, msgid, method, params]
//   response     [1, msgid, error, result]
//   notification [2, method, params]
// A plain value; which fields count depends on `type`.
struct LinkMessage {
  enum class Type : std::uint8_t { request = 0, response = 1, notification = 2 };

  Type type = Type::notification;
  std::uint32_t msgid = 0;  // request, response
  std::string method;       // request, notification
  Value::Array params;      // request, notification
  Value error;              // response: nil on success
  Value result;             // response

  static LinkMessage request(std::uint32_t msgid, std::string method, Value::Array params);
  static LinkMessage response(std::uint32_t msgid, Value result, Value error = Value());
  static LinkMessage notification(std::string method, Value::Array params);

  bool operator==(const LinkMessage&) const = default;
};

// Appends the message's MessagePack bytes to `out`. Fails (leaving `out`
// unchanged) only when a value inside is not transferable.
Result<void> appendLinkMessage(Data& out, const LinkMessage& message);

// Reads a message from a decoded MessagePack value. Fails with
// LinkError::invalidMessage when the value is not one of the three arrays
// above: wrong length, unknown type, msgid not an integer in 0...2^32-1,
// method not a string, params not an array.
Result<LinkMessage> linkMessageFromValue(Value value);

}  // namespace nimbrel

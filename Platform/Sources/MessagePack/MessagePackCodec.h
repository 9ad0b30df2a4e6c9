#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/Error.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// The property-list value in MessagePack, one kind to one kind: null nil,
// bool bool, integer int (smallest form), real float 64, string str, data
// bin, array array, dictionary map with string keys in its order. The two
// formats built on it (the link's messages, the defaults store's values)
// differ in the few choices below; each is fixed by its user, since bytes
// already sent or stored must keep their meaning.
struct MessagePackFormat {
  enum class Dates {
    // The standard timestamp extension (type -1), smallest of its 32-, 64-
    // and 96-bit forms: nanosecond precision, finite dates within +-2^63 s.
    timestamp,
    // Extension type 1 holding the 8-byte big-endian double of seconds since
    // 1970: every date bit for bit.
    float64Extension,
  };
  Dates dates = Dates::timestamp;
  // Whether a real with an integral value within the int64 range is written as an
  // integer (the packer's own shortest form) rather than always as float 64.
  bool integralRealsAsIntegers = false;
  // Values nested deeper than this are refused when encoding and decoding;
  // nothing means only the parser's limit applies.
  std::optional<std::size_t> maximumDepth;
  // The parser's container-depth limit for `decodeMessagePack`.
  std::size_t parserDepthLimit = 256;
  // A map whose key repeats is refused, or else the later entry wins.
  bool refuseDuplicateKeys = true;
};

// What went wrong in the codec; callers turn it into their own error type.
class MessagePackError final : public ErrorProtocol {
 public:
  enum Code : std::int64_t {
    // The value has no form in the format (too deep, too long, a date
    // without a timestamp form).
    notEncodable = 1,
    // The bytes are not a value of the format.
    invalid = 2,
  };

  MessagePackError(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  Code errorCode() const { return code_; }
  const std::string& message() const { return message_; }
  std::string domain() const override { return "MessagePack"; }
  std::int64_t code() const override { return code_; }
  std::string description() const override { return message_; }

 private:
  Code code_;
  std::string message_;
};

// Appends `value` to `out`. On failure (MessagePackError::notEncodable)
// `out` is left as it was. Thread-safe.
Result<void> appendMessagePack(Data& out, const Value& value, const MessagePackFormat& format);

// Decodes a buffer that holds exactly one MessagePack object (no trailing
// bytes), straight into the value, with every count bounded by the buffer's
// size so a damaged length cannot ask for a huge allocation.
// MessagePackError::invalid otherwise, and for what has no property-list
// form in `format`: an unsigned integer above the int64 range, a non-string
// map key, a repeated key (when refused), an extension other than the
// format's date, a value nested deeper than its limits. float 32 widens to a
// real.
Result<Value> decodeMessagePack(const std::uint8_t* bytes, std::size_t size,
                                const MessagePackFormat& format);

}  // namespace nimbrel

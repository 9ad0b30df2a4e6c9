#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "Foundation/Result.h"
#include "Link/LinkMessage.h"

namespace nimbrel {

// Splits a byte stream into link messages. MessagePack objects delimit
// themselves, so the stream is just one message after another with nothing
// in between. Bytes go in as they arrive, in any pieces; `next()` hands out
// each message once it is complete.
//
// A message whose encoded size exceeds the maximum fails as soon as the
// bytes seen for it pass the limit (so a peer cannot make the decoder buffer
// without bound); invalid MessagePack, or MessagePack that is not a link
// message, fails too. After a failure the decoder stays failed: the stream
// has lost its framing and the connection must end.
//
// Not thread-safe: one reader owns it.
class MessageDecoder {
 public:
  static constexpr std::size_t kDefaultMaximumMessageSize = 16 * 1024 * 1024;
  // Deeper nesting of arrays and maps is refused; it also bounds the
  // recursion of the value conversion.
  static constexpr std::size_t kMaximumDepth = 256;

  explicit MessageDecoder(std::size_t maximumMessageSize = kDefaultMaximumMessageSize);
  ~MessageDecoder();
  MessageDecoder(const MessageDecoder&) = delete;
  MessageDecoder& operator=(const MessageDecoder&) = delete;

  // Room for at least `minimum` bytes of input; write into it, then call
  // `commit` with the count written. Saves a copy for socket reads.
  std::uint8_t* prepare(std::size_t minimum);
  void commit(std::size_t count);
  // Copies `size` bytes in.
  void feed(const std::uint8_t* bytes, std::size_t size);

  // The next complete message; an empty optional when more bytes are needed;
  // LinkError::messageTooLarge or LinkError::invalidMessage on failure (and
  // on every later call).
  Result<std::optional<LinkMessage>> next();

  std::size_t maximumMessageSize() const { return maximumMessageSize_; }
  bool failed() const { return failure_.has_value(); }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::size_t maximumMessageSize_;
  std::optional<Error> failure_;
};

}  // namespace nimbrel

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Foundation/Result.h"
#include "Link/LinkMessage.h"

namespace nimbrel {

// Splits a byte stream into link messages. MessagePack objects delimit
// themselves, so the stream is just one message after another with nothing
// in between. Bytes go in as they arrive, in any pieces; `next()` hands out
// each message once it is complete.
//
// The framing is found by walking the headers of the message as its bytes
// arrive, before anything is decoded, so limits hold at the header: a str,
// bin or ext whose announced length, or an array or map whose announced
// count, cannot fit in the maximum message size fails as soon as that header
// is seen, and so does a message whose bytes seen so far pass the limit (a
// peer cannot make the decoder wait for or buffer more). Invalid MessagePack,
// nesting deeper than `kMaximumDepth`, or MessagePack that is not a link
// message fail too. After a failure the decoder stays failed: the stream has
// lost its framing and the connection must end.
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
  // `commit` with the count written. Saves a copy for socket reads. The
  // pointer is valid until the next call of any member.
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
  enum class Scan { complete, needMore, failed };

  // Walks the headers of the message at `begin_` from where the last call
  // stopped. On `complete`, `scanned_` is the message's length.
  Scan scan();
  Error fail(Error error);

  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // first byte of the current message
  std::size_t end_ = 0;    // end of the bytes received
  // The scan of the current message: bytes walked (may run ahead of `end_`
  // while inside a string's body) and the elements still expected by each
  // open array or map, outermost first.
  std::size_t scanned_ = 0;
  std::vector<std::uint64_t> open_;
  std::size_t maximumMessageSize_;
  std::optional<Error> failure_;
};

}  // namespace nimbrel

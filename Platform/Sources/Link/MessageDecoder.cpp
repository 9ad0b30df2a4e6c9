/*
 * Cuts a growing byte buffer into MessagePack objects and turns each into a link message. Bytes
 * enter at the tail through `prepare` and `commit`, or through `feed`. `next` runs `scan`, which
 * walks headers only and remembers where it stopped, so a message arriving in pieces is not walked
 * again from its start. Once the walk ends within the received bytes, `next` steps past the object
 * and decodes it. The first error stays in `failure_` and is returned from then on.
 */
#include "Link/MessageDecoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Link/LinkError.h"
#include "Link/MessagePackValue.h"

namespace nimbrel {
namespace {

// An empty buffer larger than this is given back, so one large message does
// not pin its size for the connection's life.
constexpr std::size_t kRetainedCapacity = 1024 * 1024;

// The first byte is the most significant: 0x01 0x02 gives 258.
std::uint64_t loadBigEndian(const std::uint8_t* in, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | in[i];
  return value;
}

// What one MessagePack header announces.
struct Header {
  // A scalar is skipped by a size its type byte fixes, a body by a length that is held against the
  // limit, and a container has its elements walked one by one.
  enum class Kind { scalar, body, container, invalid };
  Kind kind = Kind::scalar;
  std::size_t headerSize = 1;     // bytes of the header itself
  std::size_t lengthBytes = 0;    // size of the big-endian length/count field after the type byte
  std::uint64_t inlineValue = 0;  // fixed payload size (scalar), length (body) or count (container)
  std::uint64_t extraBody = 0;    // ext: its type byte
  std::uint64_t countFactor = 1;  // a map's count is of pairs
};

Header classify(std::uint8_t type) {
  using K = Header::Kind;
  if (type <= 0x7f || type >= 0xe0) return {K::scalar, 1, 0, 0};      // fixint
  // The low four bits are the count: 0x82 announces 2 pairs, so the walk expects 4 elements.
  if (type <= 0x8f) return {K::container, 1, 0, type & 0x0fu, 0, 2};  // fixmap
  if (type <= 0x9f) return {K::container, 1, 0, type & 0x0fu};        // fixarray
  if (type <= 0xbf) return {K::body, 1, 0, type & 0x1fu};             // fixstr
  switch (type) {
    case 0xc0:  // nil
    case 0xc2:  // false
    case 0xc3:  // true
      return {K::scalar, 1, 0, 0};
    case 0xc4:  // bin 8
    case 0xd9:  // str 8
      return {K::body, 2, 1};
    case 0xc5:  // bin 16
    case 0xda:  // str 16
      return {K::body, 3, 2};
    case 0xc6:  // bin 32
    case 0xdb:  // str 32
      return {K::body, 5, 4};
    case 0xc7:  // ext 8
      // The header size covers the type byte, the length field and the extension type, so an ext 8
      // of length 5 spans 3 + 5 = 8 bytes.
      return {K::body, 3, 1, 0, 1};
    case 0xc8:  // ext 16
      return {K::body, 4, 2, 0, 1};
    case 0xc9:  // ext 32
      return {K::body, 6, 4, 0, 1};
    case 0xca:
      return {K::scalar, 1, 0, 4};  // float 32
    case 0xcb:
      return {K::scalar, 1, 0, 8};  // float 64
    case 0xcc:
    case 0xd0:
      return {K::scalar, 1, 0, 1};
    case 0xcd:
    case 0xd1:
      return {K::scalar, 1, 0, 2};
    case 0xce:
    case 0xd2:
      return {K::scalar, 1, 0, 4};
    case 0xcf:
    case 0xd3:
      return {K::scalar, 1, 0, 8};
    case 0xd4:
      return {K::scalar, 1, 0, 2};  // fixext 1: type + 1
    case 0xd5:
      return {K::scalar, 1, 0, 3};
    case 0xd6:
      return {K::scalar, 1, 0, 5};
    case 0xd7:
      return {K::scalar, 1, 0, 9};
    case 0xd8:
      return {K::scalar, 1, 0, 17};
    case 0xdc:
      return {K::container, 3, 2};  // array 16
    case 0xdd:
      return {K::container, 5, 4};  // array 32
    case 0xde:
      return {K::container, 3, 2, 0, 0, 2};  // map 16
    case 0xdf:
      return {K::container, 5, 4, 0, 0, 2};  // map 32
    default:
      return {K::invalid};  // 0xc1
  }
}

}  // namespace

MessageDecoder::MessageDecoder(std::size_t maximumMessageSize)
    : maximumMessageSize_(maximumMessageSize) {}

MessageDecoder::~MessageDecoder() = default;

std::uint8_t* MessageDecoder::prepare(std::size_t minimum) {
  // With nothing unread, the offsets can return to the start without moving a byte.
  if (begin_ == end_) {
    begin_ = end_ = 0;
    if (capacity_ > kRetainedCapacity && minimum <= kRetainedCapacity) {
      buffer_.reset();
      capacity_ = 0;
    }
  }
  if (capacity_ - end_ < minimum) {
    const std::size_t live = end_ - begin_;
    // Moves the unread bytes down only when at least as many consumed bytes lie before them, so
    // small reads do not cause repeated large moves. With capacity 100, `begin_` 60, `end_` 90 and
    // `minimum` 20, the 30 live bytes move to the start and leave 70 free.
    if (live + minimum <= capacity_ && begin_ >= live) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, live);
    } else {
      // At least doubling keeps the total copying in proportion to the bytes received.
      const std::size_t grown = std::max(live + minimum, capacity_ * 2);
      auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
      if (live > 0) std::memcpy(bigger.get(), buffer_.get() + begin_, live);
      buffer_ = std::move(bigger);
      capacity_ = grown;
    }
    begin_ = 0;
    end_ = live;
  }
  return buffer_.get() + end_;
}

// `count` must not exceed the room the preceding `prepare` provided; nothing checks it here.
void MessageDecoder::commit(std::size_t count) { end_ += count; }

void MessageDecoder::feed(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return;
  std::memcpy(prepare(size), bytes, size);
  commit(size);
}

Error MessageDecoder::fail(Error error) {
  failure_ = std::move(error);
  return *failure_;
}

// For 0x92 0x01 0xa1 0x61, `open_` goes from [1] to [0,2], [0,1] and [0,0] while `scanned_` goes
// 1, 2, 4; both zeros are then popped and the message is 4 bytes long.
MessageDecoder::Scan MessageDecoder::scan() {
  const std::uint8_t* message = buffer_.get() + begin_;
  const std::size_t available = end_ - begin_;
  auto tooLarge = [&] {
    fail(LinkError(LinkError::messageTooLarge, "Message larger than the maximum of " +
                                                   std::to_string(maximumMessageSize_) + " bytes"));
    return Scan::failed;
  };
  // Both conditions matter: `open_` is also empty when the last body is still arriving, but then
  // `scanned_` is not 0 and no second object may be expected.
  if (open_.empty() && scanned_ == 0) open_.push_back(1);  // the message itself
  for (;;) {
    // `scanned_` includes announced bodies, so several strings that together pass the limit fail
    // before their bytes arrive.
    if (scanned_ > maximumMessageSize_) return tooLarge();
    // Close every container whose elements have all been walked.
    while (!open_.empty() && open_.back() == 0) open_.pop_back();
    if (open_.empty()) return scanned_ <= available ? Scan::complete : Scan::needMore;
    if (scanned_ >= available) return Scan::needMore;

    const Header header = classify(message[scanned_]);
    if (header.kind == Header::Kind::invalid) {
      fail(LinkError(LinkError::invalidMessage, "Invalid MessagePack: byte 0xc1"));
      return Scan::failed;
    }
    // Nothing has been changed for this element yet, so the next call reads the split header again
    // from its type byte.
    if (available - scanned_ < header.headerSize) return Scan::needMore;
    std::uint64_t announced = header.inlineValue;
    if (header.lengthBytes > 0) {
      // The offset always comes to 1, just after the type byte: for ext 8 it is 3 - 1 - 1, for str
      // 16 it is 3 - 2.
      announced = loadBigEndian(message + scanned_ + header.headerSize - header.lengthBytes -
                                    (header.kind == Header::Kind::body ? header.extraBody : 0),
                                header.lengthBytes);
    }
    // Counted off the parent before a container pushes its own entry and becomes the back.
    --open_.back();
    switch (header.kind) {
      case Header::Kind::scalar:
        scanned_ += header.headerSize + announced;
        break;
      case Header::Kind::body:
        // Refused here, before any of the body is waited for.
        if (announced > maximumMessageSize_) return tooLarge();
        scanned_ += header.headerSize + announced;
        break;
      case Header::Kind::container:
        // Every element takes at least a byte.
        if (announced > maximumMessageSize_ / header.countFactor) return tooLarge();
        scanned_ += header.headerSize;
        if (announced > 0) {
          // `open_` also holds the entry for the message itself, so 256 nested non-empty
          // containers pass and the 257th fails. Empty ones are not pushed and do not count.
          if (open_.size() > kMaximumDepth) {
            fail(LinkError(LinkError::invalidMessage, "MessagePack nested too deeply"));
            return Scan::failed;
          }
          open_.push_back(announced * header.countFactor);
        }
        break;
      case Header::Kind::invalid:
        break;
    }
  }
}

Result<std::optional<LinkMessage>> MessageDecoder::next() {
  if (failure_) return *failure_;
  switch (scan()) {
    case Scan::failed:
      return *failure_;
    case Scan::needMore:
      return std::optional<LinkMessage>();
    case Scan::complete:
      break;
  }
  const std::uint8_t* message = buffer_.get() + begin_;
  const std::size_t size = scanned_;
  // The scan state is reset before decoding, while `message` stays valid because the buffer is
  // only moved or replaced in `prepare`.
  begin_ += size;
  scanned_ = 0;
  open_.clear();

  auto value = decodeMessagePack(message, size);
  if (!value) return fail(value.error());
  auto decoded = linkMessageFromValue(std::move(value).value());
  if (!decoded) return fail(decoded.error());
  return std::optional<LinkMessage>(std::move(decoded).value());
}

}  // namespace nimbrel

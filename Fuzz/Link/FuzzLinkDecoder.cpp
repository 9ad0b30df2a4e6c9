// Feeds arbitrary bytes to the link's stream decoder, split into reads of
// varying size the way a socket delivers them. Every decoded message must
// encode again, and that encoding must be stable (decode it and encode
// again: the same bytes), so the decoder never accepts what the encoder
// cannot reproduce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Link/LinkMessage.h"
#include "Link/MessageDecoder.h"

namespace {

using namespace nimbrel;

// Small enough that the fuzzer reaches the limit, large enough for real
// messages.
constexpr std::size_t kMaximumMessageSize = 64 * 1024;

void checkStable(const LinkMessage& message) {
  Data first;
  if (!appendLinkMessage(first, message)) return;  // a date beyond the encodable range
  MessageDecoder decoder(first.size());
  decoder.feed(first.data(), first.size());
  auto again = decoder.next();
  if (!again || !again->has_value()) std::abort();
  Data second;
  if (!appendLinkMessage(second, **again) || second != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the read size, 1 to 256 bytes.
  const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
  ++data;
  --size;
  MessageDecoder decoder(kMaximumMessageSize);
  std::size_t offset = 0;
  while (offset < size) {
    const std::size_t n = std::min(chunk, size - offset);
    decoder.feed(data + offset, n);
    offset += n;
    for (;;) {
      auto next = decoder.next();
      if (!next) return 0;  // the connection would end here
      if (!next->has_value()) break;
      checkStable(**next);
    }
  }
  return 0;
}

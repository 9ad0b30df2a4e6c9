#include "Link/MessageDecoder.h"

#include <cstring>
#include <msgpack.hpp>
#include <string>

#include "Link/LinkError.h"
#include "Link/MessagePackValue.h"

namespace nimbrel {

struct MessageDecoder::State {
  explicit State(std::size_t maximum)
      : unpacker(
            &referenceBuffer, nullptr, MSGPACK_UNPACKER_INIT_BUFFER_SIZE,
            // Every element takes at least one byte (a map entry two),
            // so larger counts cannot fit in a message of the maximum
            // size; refusing them early keeps a forged header from
            // allocating room for billions of elements.
            msgpack::unpack_limit(maximum, maximum / 2, maximum, maximum, maximum, kMaximumDepth)) {
  }

  // Strings and data point into the read buffer until they are copied into
  // the value, which happens before the buffer is touched again.
  static bool referenceBuffer(msgpack::type::object_type, std::size_t, void*) { return true; }

  msgpack::unpacker unpacker;
};

MessageDecoder::MessageDecoder(std::size_t maximumMessageSize)
    : state_(std::make_unique<State>(maximumMessageSize)),
      maximumMessageSize_(maximumMessageSize) {}

MessageDecoder::~MessageDecoder() = default;

std::uint8_t* MessageDecoder::prepare(std::size_t minimum) {
  state_->unpacker.reserve_buffer(minimum);
  return reinterpret_cast<std::uint8_t*>(state_->unpacker.buffer());
}

void MessageDecoder::commit(std::size_t count) { state_->unpacker.buffer_consumed(count); }

void MessageDecoder::feed(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return;
  std::memcpy(prepare(size), bytes, size);
  commit(size);
}

Result<std::optional<LinkMessage>> MessageDecoder::next() {
  if (failure_) return *failure_;
  auto fail = [this](LinkError::Code code, std::string message) -> Error {
    failure_ = LinkError(code, std::move(message));
    return *failure_;
  };
  msgpack::unpacker& unpacker = state_->unpacker;
  auto tooLarge = [&] {
    return fail(LinkError::messageTooLarge, "Message larger than the maximum of " +
                                                std::to_string(maximumMessageSize_) + " bytes");
  };
  msgpack::object_handle handle;
  try {
    const std::size_t consumedBefore = unpacker.parsed_size();
    const std::size_t pendingBefore = unpacker.nonparsed_size();
    if (!unpacker.next(handle)) {
      if (unpacker.message_size() > maximumMessageSize_) return tooLarge();
      return std::optional<LinkMessage>();
    }
    const std::size_t size = consumedBefore + pendingBefore - unpacker.nonparsed_size();
    if (size > maximumMessageSize_) return tooLarge();
  } catch (const msgpack::depth_size_overflow&) {
    return fail(LinkError::invalidMessage, "MessagePack nested too deeply");
  } catch (const msgpack::size_overflow&) {
    return tooLarge();
  } catch (const std::exception& error) {
    return fail(LinkError::invalidMessage, std::string("Invalid MessagePack: ") + error.what());
  }
  auto value = valueFromMessagePack(handle.get());
  if (!value) {
    failure_ = value.error();
    return *failure_;
  }
  auto message = linkMessageFromValue(std::move(value).value());
  if (!message) {
    failure_ = message.error();
    return *failure_;
  }
  return std::optional<LinkMessage>(std::move(message).value());
}

}  // namespace nimbrel

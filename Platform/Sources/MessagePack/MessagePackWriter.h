#pragma once

#include <cstddef>
#include <msgpack/pack.hpp>

#include "Foundation/Value.h"

namespace nimbrel {

// The stream MessagePack packers write into: appends to a byte buffer that
// the caller owns.
struct MessagePackWriter {
  Data& bytes;

  void write(const char* data, std::size_t size) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
  }
};

using MessagePackPacker = msgpack::packer<MessagePackWriter>;

}  // namespace nimbrel

#include "Link/MessagePackValue.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <msgpack.hpp>
#include <string_view>
#include <unordered_set>

#include "Link/LinkError.h"
#include "Link/MessagePackWriter.h"

namespace nimbrel {
namespace {

constexpr std::int8_t kTimestampType = -1;
constexpr std::size_t kMaximumDepth = 256;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// Maps with more entries than this check duplicate keys through a hash set;
// smaller ones compare linearly, which is faster for the usual few keys.
constexpr std::size_t kLinearDuplicateCheckLimit = 16;

void storeBigEndian(char* out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<char>(value & 0xffu);
    value >>= 8;
  }
}

std::uint64_t loadBigEndian(const char* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

Result<void> packDate(MessagePackPacker& packer, Date date) {
  const double seconds = date.secondsSince1970;
  // Beyond +-2^63 seconds the 96-bit form has no room; non-finite dates have
  // no form at all.
  if (!std::isfinite(seconds) || seconds >= 9.2e18 || seconds <= -9.2e18) {
    return LinkError(LinkError::notTransferable, "Date is not transferable: " + date.description());
  }
  double whole = std::floor(seconds);
  auto nanoseconds = static_cast<std::int64_t>(std::llround((seconds - whole) * 1e9));
  auto wholeSeconds = static_cast<std::int64_t>(whole);
  if (nanoseconds >= kNanosecondsPerSecond) {
    nanoseconds -= kNanosecondsPerSecond;
    wholeSeconds += 1;
  }
  char body[12];
  if (wholeSeconds >= 0 && (wholeSeconds >> 34) == 0) {
    if (nanoseconds == 0 && (wholeSeconds >> 32) == 0) {
      storeBigEndian(body, static_cast<std::uint64_t>(wholeSeconds), 4);
      packer.pack_ext(4, kTimestampType).pack_ext_body(body, 4);
    } else {
      const std::uint64_t packed = (static_cast<std::uint64_t>(nanoseconds) << 34) |
                                   static_cast<std::uint64_t>(wholeSeconds);
      storeBigEndian(body, packed, 8);
      packer.pack_ext(8, kTimestampType).pack_ext_body(body, 8);
    }
  } else {
    storeBigEndian(body, static_cast<std::uint64_t>(nanoseconds), 4);
    storeBigEndian(body + 4, static_cast<std::uint64_t>(wholeSeconds), 8);
    packer.pack_ext(12, kTimestampType).pack_ext_body(body, 12);
  }
  return success();
}

Result<void> tooLong(std::string_view what) {
  return LinkError(LinkError::notTransferable, std::string(what) + " is too long for MessagePack");
}

bool fitsLength(std::size_t size) { return size <= std::numeric_limits<std::uint32_t>::max(); }

Result<void> pack(MessagePackPacker& packer, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null:
      packer.pack_nil();
      return success();
    case Value::Kind::boolean:
      if (*value.boolValue()) {
        packer.pack_true();
      } else {
        packer.pack_false();
      }
      return success();
    case Value::Kind::integer:
      packer.pack_int64(*value.integerValue());
      return success();
    case Value::Kind::real:
      packer.pack_double(*value.doubleValue());
      return success();
    case Value::Kind::string: {
      const std::string& text = *value.stringValue();
      if (!fitsLength(text.size())) return tooLong("String");
      const auto size = static_cast<std::uint32_t>(text.size());
      packer.pack_str(size).pack_str_body(text.data(), size);
      return success();
    }
    case Value::Kind::data: {
      const Data& bytes = *value.dataValue();
      if (!fitsLength(bytes.size())) return tooLong("Data");
      const auto size = static_cast<std::uint32_t>(bytes.size());
      packer.pack_bin(size).pack_bin_body(reinterpret_cast<const char*>(bytes.data()), size);
      return success();
    }
    case Value::Kind::date:
      return packDate(packer, *value.dateValue());
    case Value::Kind::array: {
      const Value::Array& items = *value.arrayValue();
      if (!fitsLength(items.size())) return tooLong("Array");
      packer.pack_array(static_cast<std::uint32_t>(items.size()));
      for (const Value& item : items) {
        if (auto packed = pack(packer, item); !packed) return packed;
      }
      return success();
    }
    case Value::Kind::dictionary: {
      const Dictionary& entries = *value.dictionaryValue();
      if (!fitsLength(entries.size())) return tooLong("Dictionary");
      packer.pack_map(static_cast<std::uint32_t>(entries.size()));
      for (const auto& [key, item] : entries) {
        if (!fitsLength(key.size())) return tooLong("Dictionary key");
        const auto size = static_cast<std::uint32_t>(key.size());
        packer.pack_str(size).pack_str_body(key.data(), size);
        if (auto packed = pack(packer, item); !packed) return packed;
      }
      return success();
    }
  }
  return success();
}

LinkError invalid(std::string message) {
  return LinkError(LinkError::invalidMessage, std::move(message));
}

Result<Value> decodeTimestamp(const msgpack::object_ext& ext) {
  const char* body = ext.data();
  switch (ext.size) {
    case 4:
      return Value(Date{static_cast<double>(loadBigEndian(body, 4))});
    case 8: {
      const std::uint64_t packed = loadBigEndian(body, 8);
      const std::uint64_t nanoseconds = packed >> 34;
      const std::uint64_t seconds = packed & ((std::uint64_t{1} << 34) - 1);
      if (nanoseconds >= kNanosecondsPerSecond)
        return invalid("Timestamp nanoseconds out of range");
      return Value(Date{static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9});
    }
    case 12: {
      const std::uint64_t nanoseconds = loadBigEndian(body, 4);
      const auto seconds = static_cast<std::int64_t>(loadBigEndian(body + 4, 8));
      if (nanoseconds >= kNanosecondsPerSecond)
        return invalid("Timestamp nanoseconds out of range");
      return Value(Date{static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9});
    }
    default:
      return invalid("Timestamp of " + std::to_string(ext.size) + " bytes");
  }
}

bool hasDuplicateKeys(const msgpack::object_map& map) {
  if (map.size <= kLinearDuplicateCheckLimit) {
    for (std::uint32_t i = 0; i < map.size; ++i) {
      const auto& a = map.ptr[i].key.via.str;
      for (std::uint32_t j = 0; j < i; ++j) {
        const auto& b = map.ptr[j].key.via.str;
        // An empty key has no buffer (a null pointer), which memcmp must not see.
        if (a.size == b.size && (a.size == 0 || std::memcmp(a.ptr, b.ptr, a.size) == 0)) {
          return true;
        }
      }
    }
    return false;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(map.size);
  for (std::uint32_t i = 0; i < map.size; ++i) {
    const auto& key = map.ptr[i].key.via.str;
    if (!seen.emplace(key.ptr, key.size).second) return true;
  }
  return false;
}

}  // namespace

Result<void> appendMessagePack(Data& out, const Value& value) {
  const std::size_t mark = out.size();
  MessagePackWriter writer{out};
  MessagePackPacker packer(writer);
  auto packed = pack(packer, value);
  if (!packed) out.resize(mark);
  return packed;
}

Result<Value> valueFromMessagePack(const msgpack::object& object) {
  switch (object.type) {
    case msgpack::type::NIL:
      return Value();
    case msgpack::type::BOOLEAN:
      return Value(object.via.boolean);
    case msgpack::type::POSITIVE_INTEGER:
      if (object.via.u64 > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return invalid("Unsigned integer beyond the 64-bit signed range");
      }
      return Value(static_cast<std::int64_t>(object.via.u64));
    case msgpack::type::NEGATIVE_INTEGER:
      return Value(object.via.i64);
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
      return Value(object.via.f64);
    case msgpack::type::STR:
      return Value(std::string(object.via.str.ptr, object.via.str.size));
    case msgpack::type::BIN: {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(object.via.bin.ptr);
      return Value(Data(bytes, bytes + object.via.bin.size));
    }
    case msgpack::type::EXT:
      if (object.via.ext.type() != kTimestampType) {
        return invalid("Extension type " + std::to_string(object.via.ext.type()));
      }
      return decodeTimestamp(object.via.ext);
    case msgpack::type::ARRAY: {
      Value::Array items;
      items.reserve(object.via.array.size);
      for (std::uint32_t i = 0; i < object.via.array.size; ++i) {
        auto item = valueFromMessagePack(object.via.array.ptr[i]);
        if (!item) return item.error();
        items.push_back(std::move(item).value());
      }
      return Value(std::move(items));
    }
    case msgpack::type::MAP: {
      const msgpack::object_map& map = object.via.map;
      for (std::uint32_t i = 0; i < map.size; ++i) {
        if (map.ptr[i].key.type != msgpack::type::STR) return invalid("Map key is not a string");
      }
      if (hasDuplicateKeys(map)) return invalid("Map key repeats");
      Dictionary entries;
      entries.reserve(map.size);
      for (std::uint32_t i = 0; i < map.size; ++i) {
        auto item = valueFromMessagePack(map.ptr[i].val);
        if (!item) return item.error();
        const auto& key = map.ptr[i].key.via.str;
        entries.appendUnchecked(std::string(key.ptr, key.size), std::move(item).value());
      }
      return Value(std::move(entries));
    }
  }
  return invalid("Unknown MessagePack type");
}

Result<Value> decodeMessagePack(const std::uint8_t* bytes, std::size_t size) {
  try {
    std::size_t offset = 0;
    // The same bounds as the stream decoder, scaled to this buffer.
    const msgpack::unpack_limit limit(size, size / 2, size, size, size, kMaximumDepth);
    msgpack::object_handle handle = msgpack::unpack(reinterpret_cast<const char*>(bytes), size,
                                                    offset, nullptr, nullptr, limit);
    if (offset != size) return invalid("Trailing bytes after the MessagePack object");
    return valueFromMessagePack(handle.get());
  } catch (const msgpack::insufficient_bytes&) {
    return invalid("Truncated MessagePack");
  } catch (const std::exception& error) {
    return invalid(std::string("Invalid MessagePack: ") + error.what());
  }
}

}  // namespace nimbrel

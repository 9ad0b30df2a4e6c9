#include "Defaults/StoredValueCodec.h"

#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <msgpack.hpp>
#include <string>

#include "Defaults/UserDefaultsError.h"

namespace nimbrel {
namespace {

constexpr std::int8_t kDateExtension = 1;
constexpr std::size_t kDateSize = 8;

using Packer = msgpack::packer<msgpack::sbuffer>;

UserDefaultsError unsupported(std::string message) {
  return UserDefaultsError(UserDefaultsError::Code::unsupportedValue, std::move(message));
}

UserDefaultsError corrupt(std::string message) {
  return UserDefaultsError(UserDefaultsError::Code::corruptValue, std::move(message));
}

bool fitsLength(std::size_t size) { return size <= std::numeric_limits<std::uint32_t>::max(); }

// Always the 9-byte float 64 form: the packer's own pack_double writes
// integral doubles as integers, which would turn 1.0 into 1 and -0.0 into 0.
void writeFloat64(msgpack::sbuffer& buffer, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  char bytes[9];
  bytes[0] = static_cast<char>(0xcb);
  for (std::size_t i = 0; i < 8; ++i)
    bytes[1 + i] = static_cast<char>((bits >> (8 * (7 - i))) & 0xff);
  buffer.write(bytes, sizeof bytes);
}

Result<void> pack(msgpack::sbuffer& buffer, Packer& packer, const Value& value, std::size_t depth) {
  if (depth > kMaximumStoredNesting) {
    return unsupported("The value nests deeper than " + std::to_string(kMaximumStoredNesting) +
                       " levels");
  }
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
      writeFloat64(buffer, *value.doubleValue());
      return success();
    case Value::Kind::string: {
      const std::string& text = *value.stringValue();
      if (!fitsLength(text.size())) return unsupported("A string is too long to store");
      packer.pack_str(static_cast<std::uint32_t>(text.size()));
      packer.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
      return success();
    }
    case Value::Kind::data: {
      const Data& bytes = *value.dataValue();
      if (!fitsLength(bytes.size())) return unsupported("A data value is too long to store");
      packer.pack_bin(static_cast<std::uint32_t>(bytes.size()));
      packer.pack_bin_body(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::uint32_t>(bytes.size()));
      return success();
    }
    case Value::Kind::date: {
      const auto bits = std::bit_cast<std::uint64_t>(value.dateValue()->secondsSince1970);
      char body[kDateSize];
      for (std::size_t i = 0; i < kDateSize; ++i) {
        body[i] = static_cast<char>((bits >> (8 * (kDateSize - 1 - i))) & 0xff);
      }
      packer.pack_ext(kDateSize, kDateExtension);
      packer.pack_ext_body(body, kDateSize);
      return success();
    }
    case Value::Kind::array: {
      const Value::Array& items = *value.arrayValue();
      if (!fitsLength(items.size())) return unsupported("An array is too long to store");
      packer.pack_array(static_cast<std::uint32_t>(items.size()));
      for (const Value& item : items) {
        if (auto packed = pack(buffer, packer, item, depth + 1); !packed) return packed;
      }
      return success();
    }
    case Value::Kind::dictionary: {
      const Dictionary& entries = *value.dictionaryValue();
      if (!fitsLength(entries.size())) return unsupported("A dictionary is too long to store");
      packer.pack_map(static_cast<std::uint32_t>(entries.size()));
      for (const auto& [key, item] : entries) {
        if (!fitsLength(key.size())) return unsupported("A dictionary key is too long to store");
        packer.pack_str(static_cast<std::uint32_t>(key.size()));
        packer.pack_str_body(key.data(), static_cast<std::uint32_t>(key.size()));
        if (auto packed = pack(buffer, packer, item, depth + 1); !packed) return packed;
      }
      return success();
    }
  }
  return unsupported("Unknown value kind");
}

Result<Value> convert(const msgpack::object& object, std::size_t depth) {
  if (depth > kMaximumStoredNesting) return corrupt("The stored value nests too deep");
  switch (object.type) {
    case msgpack::type::NIL:
      return Value();
    case msgpack::type::BOOLEAN:
      return Value(object.via.boolean);
    case msgpack::type::POSITIVE_INTEGER:
      if (object.via.u64 > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return corrupt("A stored integer is out of range");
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
      const auto* begin = reinterpret_cast<const std::uint8_t*>(object.via.bin.ptr);
      return Value(Data(begin, begin + object.via.bin.size));
    }
    case msgpack::type::EXT: {
      if (object.via.ext.type() != kDateExtension || object.via.ext.size != kDateSize) {
        return corrupt("A stored value has an unknown extension type");
      }
      std::uint64_t bits = 0;
      for (std::size_t i = 0; i < kDateSize; ++i) {
        bits = (bits << 8) | static_cast<std::uint8_t>(object.via.ext.data()[i]);
      }
      return Value(Date::fromSecondsSince1970(std::bit_cast<double>(bits)));
    }
    case msgpack::type::ARRAY: {
      Value::Array items;
      items.reserve(object.via.array.size);
      for (std::uint32_t i = 0; i < object.via.array.size; ++i) {
        auto item = convert(object.via.array.ptr[i], depth + 1);
        if (!item) return item;
        items.push_back(std::move(item).value());
      }
      return Value(std::move(items));
    }
    case msgpack::type::MAP: {
      Dictionary entries;
      entries.reserve(object.via.map.size);
      for (std::uint32_t i = 0; i < object.via.map.size; ++i) {
        const msgpack::object_kv& pair = object.via.map.ptr[i];
        if (pair.key.type != msgpack::type::STR) {
          return corrupt("A stored dictionary has a key that is not a string");
        }
        auto item = convert(pair.val, depth + 1);
        if (!item) return item;
        entries.set(std::string(pair.key.via.str.ptr, pair.key.via.str.size),
                    std::move(item).value());
      }
      return Value(std::move(entries));
    }
  }
  return corrupt("A stored value has an unknown MessagePack type");
}

}  // namespace

Result<Data> encodeStoredValue(const Value& value) {
  msgpack::sbuffer buffer;
  Packer packer(&buffer);
  if (auto packed = pack(buffer, packer, value, 0); !packed) return packed.error();
  const auto* begin = reinterpret_cast<const std::uint8_t*>(buffer.data());
  return Data(begin, begin + buffer.size());
}

Result<Value> decodeStoredValue(const std::uint8_t* bytes, std::size_t size) {
  // Every element takes at least one byte, so no count can exceed the size;
  // this keeps a damaged length from asking for a huge allocation.
  const msgpack::unpack_limit limit(size, size, size, size, size, kMaximumStoredNesting + 2);
  try {
    std::size_t offset = 0;
    const msgpack::object_handle handle = msgpack::unpack(reinterpret_cast<const char*>(bytes),
                                                          size, offset, nullptr, nullptr, limit);
    if (offset != size) return corrupt("A stored value has trailing bytes");
    return convert(handle.get(), 0);
  } catch (const std::exception& exception) {
    return corrupt(std::string("A stored value is not valid: ") + exception.what());
  }
}

}  // namespace nimbrel

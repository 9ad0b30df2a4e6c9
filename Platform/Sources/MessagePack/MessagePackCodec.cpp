/*
 * Translates between property-list values and MessagePack bytes. Encoding walks the value
 * recursively and writes straight into the caller's buffer, which is cut back to its old size on
 * failure. Decoding first lets msgpack parse the bytes into an object tree, then walks that tree
 * recursively to build values that own their contents. Both walks count depth from 0 at the
 * outermost value and take their choices about dates, depth, reals and repeated keys from the same
 * MessagePackFormat, so data should be read with the format it was written with.
 */
#include "MessagePack/MessagePackCodec.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <msgpack.hpp>
#include <string_view>
#include <unordered_set>

#include "MessagePack/MessagePackWriter.h"

namespace nimbrel {
namespace {

constexpr std::int8_t kTimestampType = -1;
constexpr std::int8_t kFloat64DateType = 1;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// Maps with more entries than this check duplicate keys through a hash set;
// smaller ones compare linearly, which is faster for the usual few keys.
constexpr std::size_t kLinearDuplicateCheckLimit = 16;

MessagePackError notEncodable(std::string message) {
  return MessagePackError(MessagePackError::notEncodable, std::move(message));
}

MessagePackError invalid(std::string message) {
  return MessagePackError(MessagePackError::invalid, std::move(message));
}

// Fills from the last byte backwards, so 0x0102 stored in 4 bytes becomes 00 00 01 02. Bits above
// the requested width are dropped, so callers must pass a value that fits.
void storeBigEndian(char* out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<char>(value & 0xffu);
    value >>= 8;
  }
}

// The cast to unsigned char matters where char is signed: a byte 0xff would otherwise widen to all
// ones and overwrite the bytes gathered so far.
std::uint64_t loadBigEndian(const char* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

// Writes one value tree into a borrowed buffer. The buffer and the format are held by reference,
// so both must outlive the packer.
class Packer {
 public:
  Packer(Data& out, const MessagePackFormat& format)
      : writer_{out}, packer_(writer_), format_(format) {}

  // Containers pass depth + 1 to their elements. With a maximum of 1, an array holding an empty
  // array passes, but an array inside it holding a number is refused, since that number sits at
  // depth 2. Bytes written before a failure stay in the buffer; appendMessagePack removes them.
  Result<void> pack(const Value& value, std::size_t depth) {
    if (format_.maximumDepth && depth > *format_.maximumDepth) {
      return notEncodable("The value nests deeper than " + std::to_string(*format_.maximumDepth) +
                          " levels");
    }
    switch (value.kind()) {
      case Value::Kind::null:
        packer_.pack_nil();
        return success();
      case Value::Kind::boolean:
        if (*value.boolValue()) {
          packer_.pack_true();
        } else {
          packer_.pack_false();
        }
        return success();
      case Value::Kind::integer:
        // The packer picks the shortest form whatever the argument's type: 5 takes one byte, 200
        // takes two (cc c8).
        packer_.pack_int64(*value.integerValue());
        return success();
      case Value::Kind::real:
        // In the shortest form 3.0 is written as the integer 3, so it reads back as an integer and
        // not as a real.
        if (format_.integralRealsAsIntegers) {
          packer_.pack_double(*value.doubleValue());
        } else {
          writeFloat64(*value.doubleValue());
        }
        return success();
      case Value::Kind::string: {
        const std::string& text = *value.stringValue();
        // MessagePack lengths have at most 32 bits. Without this test the cast below would wrap,
        // and a string of 2^32 + 1 bytes would announce a length of 1.
        if (!fitsLength(text.size())) return tooLong("String");
        const auto size = static_cast<std::uint32_t>(text.size());
        packer_.pack_str(size).pack_str_body(text.data(), size);
        return success();
      }
      case Value::Kind::data: {
        const Data& bytes = *value.dataValue();
        if (!fitsLength(bytes.size())) return tooLong("Data");
        const auto size = static_cast<std::uint32_t>(bytes.size());
        packer_.pack_bin(size).pack_bin_body(reinterpret_cast<const char*>(bytes.data()), size);
        return success();
      }
      case Value::Kind::date:
        return packDate(*value.dateValue());
      case Value::Kind::array: {
        const Value::Array& items = *value.arrayValue();
        if (!fitsLength(items.size())) return tooLong("Array");
        // The header promises the element count before any element is written, so a failure
        // further down leaves an incomplete array behind.
        packer_.pack_array(static_cast<std::uint32_t>(items.size()));
        for (const Value& item : items) {
          if (auto packed = pack(item, depth + 1); !packed) return packed;
        }
        return success();
      }
      case Value::Kind::dictionary: {
        const Dictionary& entries = *value.dictionaryValue();
        if (!fitsLength(entries.size())) return tooLong("Dictionary");
        packer_.pack_map(static_cast<std::uint32_t>(entries.size()));
        for (const auto& [key, item] : entries) {
          if (!fitsLength(key.size())) return tooLong("Dictionary key");
          // Keys are written directly and not through pack, so they add no depth.
          const auto size = static_cast<std::uint32_t>(key.size());
          packer_.pack_str(size).pack_str_body(key.data(), size);
          if (auto packed = pack(item, depth + 1); !packed) return packed;
        }
        return success();
      }
    }
    return notEncodable("Unknown value kind");
  }

 private:
  static bool fitsLength(std::size_t size) {
    return size <= std::numeric_limits<std::uint32_t>::max();
  }

  static Result<void> tooLong(std::string_view what) {
    return notEncodable(std::string(what) + " is too long for MessagePack");
  }

  // Always the 9-byte float 64 form: the packer's own pack_double writes
  // integral doubles as integers, which turns 1.0 into 1 and -0.0 into 0.
  void writeFloat64(double value) {
    char bytes[9];
    bytes[0] = static_cast<char>(0xcb);
    storeBigEndian(bytes + 1, std::bit_cast<std::uint64_t>(value), 8);
    writer_.write(bytes, sizeof bytes);
  }

  Result<void> packDate(Date date) {
    if (format_.dates == MessagePackFormat::Dates::float64Extension) {
      char body[8];
      // The bit pattern is copied, not the number, so NaN, infinities and negative zero survive
      // too.
      storeBigEndian(body, std::bit_cast<std::uint64_t>(date.secondsSince1970), 8);
      packer_.pack_ext(sizeof body, kFloat64DateType).pack_ext_body(body, sizeof body);
      return success();
    }
    const double seconds = date.secondsSince1970;
    // Beyond +-2^63 seconds the 96-bit form has no room; non-finite dates
    // have no form at all.
    if (!std::isfinite(seconds) || seconds >= 9.2e18 || seconds <= -9.2e18) {
      return notEncodable("Date is not transferable: " + date.description());
    }
    // Rounding down instead of towards zero keeps the fraction non-negative for dates before 1970,
    // as the unsigned nanosecond field requires: -1.25 becomes -2 whole seconds and 750,000,000
    // ns.
    double whole = std::floor(seconds);
    auto nanoseconds = static_cast<std::int64_t>(std::llround((seconds - whole) * 1e9));
    auto wholeSeconds = static_cast<std::int64_t>(whole);
    // Rounding can reach a full second: 0.9999999999 s gives 1,000,000,000 ns, which is carried
    // over to 1 s and 0 ns. The decoder refuses a nanosecond count that large.
    if (nanoseconds >= kNanosecondsPerSecond) {
      nanoseconds -= kNanosecondsPerSecond;
      wholeSeconds += 1;
    }
    char body[12];
    // The two short forms hold unsigned seconds of 32 or 34 bits. Thus 1 s takes 4 bytes, 1.5 s
    // takes 8 because of its fraction, and so does exactly 2^32 s. Anything negative or from 2^34
    // s up takes 12.
    if (wholeSeconds >= 0 && (wholeSeconds >> 34) == 0) {
      if (nanoseconds == 0 && (wholeSeconds >> 32) == 0) {
        storeBigEndian(body, static_cast<std::uint64_t>(wholeSeconds), 4);
        packer_.pack_ext(4, kTimestampType).pack_ext_body(body, 4);
      } else {
        // Nanoseconds fill the upper 30 bits and seconds the lower 34. A count below 10^9 fits in
        // 30 bits, so the two never overlap.
        const std::uint64_t packed = (static_cast<std::uint64_t>(nanoseconds) << 34) |
                                     static_cast<std::uint64_t>(wholeSeconds);
        storeBigEndian(body, packed, 8);
        packer_.pack_ext(8, kTimestampType).pack_ext_body(body, 8);
      }
    } else {
      storeBigEndian(body, static_cast<std::uint64_t>(nanoseconds), 4);
      // Negative seconds are stored in two's complement, which the decoder restores with its cast
      // to a signed type.
      storeBigEndian(body + 4, static_cast<std::uint64_t>(wholeSeconds), 8);
      packer_.pack_ext(12, kTimestampType).pack_ext_body(body, 12);
    }
    return success();
  }

  // Must be declared before packer_, which is constructed from it and keeps a reference to it.
  MessagePackWriter writer_;
  msgpack::packer<MessagePackWriter> packer_;
  const MessagePackFormat& format_;
};

// Picks the form by body length. The result is a double, so nanoseconds are not always kept
// exactly: around 1.7e9 s neighbouring doubles lie about 240 ns apart.
Result<Value> decodeTimestamp(const msgpack::object_ext& ext) {
  const char* body = ext.data();
  switch (ext.size) {
    case 4:
      return Value(Date{static_cast<double>(loadBigEndian(body, 4))});
    case 8: {
      const std::uint64_t packed = loadBigEndian(body, 8);
      const std::uint64_t nanoseconds = packed >> 34;
      // Keeps the low 34 bits, the counterpart of the shift in packDate.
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

// Accepts only the date form the format names; an extension that is valid under the other setting
// is refused, not converted.
Result<Value> decodeDate(const msgpack::object_ext& ext, const MessagePackFormat& format) {
  if (format.dates == MessagePackFormat::Dates::timestamp) {
    if (ext.type() != kTimestampType)
      return invalid("Extension type " + std::to_string(ext.type()));
    return decodeTimestamp(ext);
  }
  if (ext.type() != kFloat64DateType || ext.size != 8) {
    return invalid("Extension type " + std::to_string(ext.type()) + " of " +
                   std::to_string(ext.size) + " bytes");
  }
  return Value(Date::fromSecondsSince1970(std::bit_cast<double>(loadBigEndian(ext.data(), 8))));
}

// Reads each key as a string without looking at its type, so the caller must have checked that all
// keys are strings.
bool hasDuplicateKeys(const msgpack::object_map& map) {
  // At the limit of 16 entries this costs at most 120 key comparisons and allocates nothing.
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
  // The views borrow the key bytes of the parsed object, which outlives this set, so no key is
  // copied.
  std::unordered_set<std::string_view> seen;
  seen.reserve(map.size);
  for (std::uint32_t i = 0; i < map.size; ++i) {
    const auto& key = map.ptr[i].key.via.str;
    if (!seen.emplace(key.ptr, key.size).second) return true;
  }
  return false;
}

// Recursive counterpart of Packer::pack, with the same depth count. The first failure in a nested
// element ends the whole conversion, and the partly built containers are discarded.
Result<Value> convert(const msgpack::object& object, const MessagePackFormat& format,
                      std::size_t depth) {
  if (format.maximumDepth && depth > *format.maximumDepth) {
    return invalid("The value nests deeper than " + std::to_string(*format.maximumDepth) +
                   " levels");
  }
  switch (object.type) {
    case msgpack::type::NIL:
      return Value();
    case msgpack::type::BOOLEAN:
      return Value(object.via.boolean);
    case msgpack::type::POSITIVE_INTEGER:
      // The parser reports every non-negative integer as unsigned, so the upper bound is tested
      // only here: 2^63 - 1 passes, 2^63 is refused.
      if (object.via.u64 > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return invalid("Unsigned integer beyond the 64-bit signed range");
      }
      return Value(static_cast<std::int64_t>(object.via.u64));
    case msgpack::type::NEGATIVE_INTEGER:
      return Value(object.via.i64);
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
      // The parser has already widened a float 32 to double, so both types are read from the same
      // field.
      return Value(object.via.f64);
    case msgpack::type::STR:
      return Value(std::string(object.via.str.ptr, object.via.str.size));
    case msgpack::type::BIN: {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(object.via.bin.ptr);
      // Copies the bytes, so the value does not depend on the parsed object's memory.
      return Value(Data(bytes, bytes + object.via.bin.size));
    }
    case msgpack::type::EXT:
      return decodeDate(object.via.ext, format);
    case msgpack::type::ARRAY: {
      Value::Array items;
      items.reserve(object.via.array.size);
      for (std::uint32_t i = 0; i < object.via.array.size; ++i) {
        auto item = convert(object.via.array.ptr[i], format, depth + 1);
        if (!item) return item.error();
        items.push_back(std::move(item).value());
      }
      return Value(std::move(items));
    }
    case msgpack::type::MAP: {
      const msgpack::object_map& map = object.via.map;
      // All keys are checked before anything else, because the duplicate check and the loop below
      // read them as strings.
      for (std::uint32_t i = 0; i < map.size; ++i) {
        if (map.ptr[i].key.type != msgpack::type::STR) return invalid("Map key is not a string");
      }
      const bool refuse = format.refuseDuplicateKeys;
      if (refuse && hasDuplicateKeys(map)) return invalid("Map key repeats");
      Dictionary entries;
      entries.reserve(map.size);
      for (std::uint32_t i = 0; i < map.size; ++i) {
        auto item = convert(map.ptr[i].val, format, depth + 1);
        if (!item) return item.error();
        const auto& key = map.ptr[i].key.via.str;
        // Appending without a lookup is valid only because the check above has shown the keys to
        // be distinct. Otherwise set looks for an existing key, so that a later entry replaces it.
        if (refuse) {
          entries.appendUnchecked(std::string(key.ptr, key.size), std::move(item).value());
        } else {
          entries.set(std::string(key.ptr, key.size), std::move(item).value());
        }
      }
      return Value(std::move(entries));
    }
  }
  return invalid("Unknown MessagePack type");
}

}  // namespace

Result<void> appendMessagePack(Data& out, const Value& value, const MessagePackFormat& format) {
  // The old size marks where this value starts. Cutting back to it drops a half-written value and
  // leaves earlier contents alone.
  const std::size_t mark = out.size();
  Packer packer(out, format);
  auto packed = packer.pack(value, 0);
  if (!packed) out.resize(mark);
  return packed;
}

Result<Value> valueFromMessagePack(const msgpack::object& object, const MessagePackFormat& format) {
  return convert(object, format, 0);
}

// The msgpack parser reports errors by throwing, and the handlers turn these into results. The
// limits stop false counts early: five bytes that claim an array of 4,294,967,295 elements are
// refused, since the array limit is then 5.
Result<Value> decodeMessagePack(const std::uint8_t* bytes, std::size_t size,
                                const MessagePackFormat& format) {
  try {
    std::size_t offset = 0;
    // Every element takes at least one byte (a map entry two), so no count
    // can exceed these without the bytes to back it.
    const msgpack::unpack_limit limit(size, size / 2, size, size, size, format.parserDepthLimit);
    // The handle owns the memory behind the parsed object, so it must stay alive until convert has
    // finished.
    msgpack::object_handle handle = msgpack::unpack(reinterpret_cast<const char*>(bytes), size,
                                                    offset, nullptr, nullptr, limit);
    // The parser stops after the first object and leaves offset there. For the two bytes 01 02 it
    // is 1, not 2, so the input is refused.
    if (offset != size) return invalid("Trailing bytes after the MessagePack object");
    return convert(handle.get(), format, 0);
  } catch (const msgpack::insufficient_bytes&) {
    return invalid("Truncated MessagePack");
  } catch (const std::exception& error) {
    return invalid(std::string("Invalid MessagePack: ") + error.what());
  }
}

}  // namespace nimbrel

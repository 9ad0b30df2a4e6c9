#include "MessagePack/MessagePackCodec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <msgpack.hpp>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "MessagePack/MessagePackWriter.h"

namespace nimbrel {
namespace {

constexpr std::int8_t kTimestampType = -1;
constexpr std::int8_t kFloat64DateType = 1;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr double kTwoToThe63 = 9223372036854775808.0;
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

class Packer {
 public:
  Packer(Data& out, const MessagePackFormat& format)
      : writer_{out}, packer_(writer_), format_(format) {}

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
        packer_.pack_int64(*value.integerValue());
        return success();
      case Value::Kind::real: {
        // The packer's shortest form writes an integral real as an integer;
        // from 2^63 up that is an unsigned integer no reader of the format
        // takes (the link would end over a plain 1e19), so those stay
        // float 64.
        const double real = *value.doubleValue();
        if (format_.integralRealsAsIntegers && !(real >= kTwoToThe63)) {
          packer_.pack_double(real);
        } else {
          writeFloat64(real);
        }
        return success();
      }
      case Value::Kind::string: {
        const std::string& text = *value.stringValue();
        if (!fitsLength(text.size())) return tooLong("String");
        packString(text);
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
          packString(key);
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

  // A string of at most 31 bytes (most keys and short texts) goes out with
  // its one-byte header in a single write, as the packer would write it.
  void packString(const std::string& text) {
    constexpr std::size_t kFixedStringLimit = 32;
    if (text.size() < kFixedStringLimit) {
      char bytes[kFixedStringLimit];
      bytes[0] = static_cast<char>(0xa0 | text.size());
      std::memcpy(bytes + 1, text.data(), text.size());
      writer_.write(bytes, text.size() + 1);
      return;
    }
    const auto size = static_cast<std::uint32_t>(text.size());
    packer_.pack_str(size).pack_str_body(text.data(), size);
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

// Reads one value straight from the bytes into a `Value`, with every
// count checked against the bytes left (each element takes at least one
// byte, a map entry two) before anything is reserved for it.
class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t size, const MessagePackFormat& format)
      : at_(bytes), end_(bytes + size), format_(format), roomLeft_(size) {}

  // The value, or the first failure; `consumed` tells how far it read.
  Result<Value> read() {
    Value value;
    if (!readValue(value, 0)) return std::move(*failure_);
    return value;
  }
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

 private:
  bool fail(std::string message) {
    if (!failure_) failure_ = invalid(std::move(message));
    return false;
  }
  bool truncated() { return fail("Truncated MessagePack"); }

  bool take(std::size_t count, const std::uint8_t*& bytes) {
    if (left() < count) return truncated();
    bytes = at_;
    at_ += count;
    return true;
  }
  bool number(std::size_t width, std::uint64_t& value) {
    const std::uint8_t* bytes = nullptr;
    if (!take(width, bytes)) return false;
    value = loadBigEndian(reinterpret_cast<const char*>(bytes), static_cast<int>(width));
    return true;
  }

  bool readValue(Value& out, std::size_t depth) {
    if (format_.maximumDepth && depth > *format_.maximumDepth) {
      return fail("The value nests deeper than " + std::to_string(*format_.maximumDepth) +
                  " levels");
    }
    const std::uint8_t* bytes = nullptr;
    if (!take(1, bytes)) return false;
    const std::uint8_t type = *bytes;
    std::uint64_t length = 0;
    if (type <= 0x7f) {
      out = Value(static_cast<std::int64_t>(type));
      return true;
    }
    if (type >= 0xe0) {
      out = Value(static_cast<std::int64_t>(static_cast<std::int8_t>(type)));
      return true;
    }
    if (type <= 0x8f) return readMap(out, type & 0x0fu, depth);
    if (type <= 0x9f) return readArray(out, type & 0x0fu, depth);
    if (type <= 0xbf) return readString(out, type & 0x1fu);
    switch (type) {
      case 0xc0:
        out = Value();
        return true;
      case 0xc2:
        out = Value(false);
        return true;
      case 0xc3:
        out = Value(true);
        return true;
      case 0xc4:
      case 0xc5:
      case 0xc6:
        return number(std::size_t{1} << (type - 0xc4), length) && readData(out, length);
      case 0xc7:
      case 0xc8:
      case 0xc9:
        return number(std::size_t{1} << (type - 0xc7), length) && readExtension(out, length);
      case 0xca: {
        std::uint64_t bits = 0;
        if (!number(4, bits)) return false;
        out = Value(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits))));
        return true;
      }
      case 0xcb: {
        std::uint64_t bits = 0;
        if (!number(8, bits)) return false;
        out = Value(std::bit_cast<double>(bits));
        return true;
      }
      case 0xcc:
      case 0xcd:
      case 0xce:
      case 0xcf: {
        std::uint64_t value = 0;
        if (!number(std::size_t{1} << (type - 0xcc), value)) return false;
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return fail("Unsigned integer beyond the 64-bit signed range");
        }
        out = Value(static_cast<std::int64_t>(value));
        return true;
      }
      case 0xd0:
      case 0xd1:
      case 0xd2:
      case 0xd3: {
        const std::size_t width = std::size_t{1} << (type - 0xd0);
        std::uint64_t value = 0;
        if (!number(width, value)) return false;
        // Sign-extended from its width.
        const unsigned shift = static_cast<unsigned>(64 - 8 * width);
        out = Value(static_cast<std::int64_t>(value << shift) >> shift);
        return true;
      }
      case 0xd4:
      case 0xd5:
      case 0xd6:
      case 0xd7:
      case 0xd8:
        return readExtension(out, std::uint64_t{1} << (type - 0xd4));
      case 0xd9:
      case 0xda:
      case 0xdb:
        return number(std::size_t{1} << (type - 0xd9), length) && readString(out, length);
      case 0xdc:
      case 0xdd:
        return number(std::size_t{2} << (type - 0xdc), length) && readArray(out, length, depth);
      case 0xde:
      case 0xdf:
        return number(std::size_t{2} << (type - 0xde), length) && readMap(out, length, depth);
      default:
        return fail("Invalid MessagePack: byte 0xc1");
    }
  }

  bool readString(Value& out, std::uint64_t length) {
    const std::uint8_t* bytes = nullptr;
    if (!take(length, bytes)) return false;
    out = Value(std::string(reinterpret_cast<const char*>(bytes), length));
    return true;
  }
  bool readData(Value& out, std::uint64_t length) {
    const std::uint8_t* bytes = nullptr;
    if (!take(length, bytes)) return false;
    out = Value(Data(bytes, bytes + length));
    return true;
  }
  bool readExtension(Value& out, std::uint64_t length) {
    const std::uint8_t* bytes = nullptr;
    if (!take(1, bytes)) return false;
    const auto type = static_cast<std::int8_t>(*bytes);
    if (!take(length, bytes)) return false;
    Result<Value> date = decodeDate(type, reinterpret_cast<const char*>(bytes), length);
    if (!date) {
      if (!failure_) failure_ = std::move(date).error();
      return false;
    }
    out = std::move(date).value();
    return true;
  }
  // How many of a header's `count` elements to make room for before they
  // are read. Each claim is checked against the bytes left, but nested
  // headers can each claim all of them, and presizing every level would
  // multiply a small input into a huge allocation before its end shows it
  // is short. Every element takes a byte at least, so room is made for no
  // more elements in all than the input has bytes; a real value never needs
  // more, a forged one grows what it reads instead.
  std::size_t room(std::uint64_t count) {
    const std::uint64_t granted = std::min<std::uint64_t>(count, roomLeft_);
    roomLeft_ -= granted;
    return static_cast<std::size_t>(granted);
  }
  // Containers count as nesting for the parser's limit when they hold
  // something, as the stream's framing counts them.
  bool enter(std::uint64_t count) {
    if (count > 0 && ++containers_ > format_.parserDepthLimit) {
      return fail("MessagePack nested too deeply");
    }
    return true;
  }
  void leave(std::uint64_t count) {
    if (count > 0) --containers_;
  }

  bool readArray(Value& out, std::uint64_t count, std::size_t depth) {
    if (count > left()) return truncated();
    if (!enter(count)) return false;
    Value::Array items;
    items.reserve(room(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!readValue(items.emplace_back(), depth + 1)) return false;
    }
    leave(count);
    out = Value(std::move(items));
    return true;
  }

  bool readMap(Value& out, std::uint64_t count, std::size_t depth) {
    if (count > left() / 2) return truncated();
    if (!enter(count)) return false;
    Dictionary entries;
    const std::size_t presize = room(count);
    entries.reserve(presize);
    const bool refuse = format_.refuseDuplicateKeys;
    // Each key's place in `entries`, for maps too long to search linearly
    // for a repeat.
    std::optional<std::unordered_map<std::string_view, std::size_t>> places;
    if (count > kLinearDuplicateCheckLimit) {
      places.emplace();
      places->reserve(presize);
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      std::string_view key;
      if (!readKey(key)) return false;
      Value* slot = nullptr;
      if (places) {
        const auto [place, isNew] = places->emplace(key, entries.size());
        if (!isNew) {
          if (refuse) return fail("Map key repeats");
          // The later entry wins, in the place of the first.
          slot = &(entries.begin() + static_cast<std::ptrdiff_t>(place->second))->second;
        }
      } else if (Value* existing = entries.find(key)) {
        if (refuse) return fail("Map key repeats");
        // The later entry wins, in the place of the first.
        slot = existing;
      }
      if (slot == nullptr) slot = &entries.appendNull(key);
      if (!readValue(*slot, depth + 1)) return false;
    }
    leave(count);
    out = Value(std::move(entries));
    return true;
  }

  // A map key, which must be a string: its bytes in the input.
  bool readKey(std::string_view& key) {
    const std::uint8_t* bytes = nullptr;
    if (!take(1, bytes)) return false;
    const std::uint8_t type = *bytes;
    std::uint64_t length = 0;
    if (type >= 0xa0 && type <= 0xbf) {
      length = type & 0x1fu;
    } else if (type >= 0xd9 && type <= 0xdb) {
      if (!number(std::size_t{1} << (type - 0xd9), length)) return false;
    } else {
      return fail("Map key is not a string");
    }
    if (!take(length, bytes)) return false;
    key = std::string_view(reinterpret_cast<const char*>(bytes), length);
    return true;
  }

  Result<Value> decodeDate(std::int8_t type, const char* body, std::uint64_t size) const {
    if (format_.dates == MessagePackFormat::Dates::timestamp) {
      if (type != kTimestampType) return invalid("Extension type " + std::to_string(type));
      return decodeTimestamp(body, size);
    }
    if (type != kFloat64DateType || size != 8) {
      return invalid("Extension type " + std::to_string(type) + " of " + std::to_string(size) +
                     " bytes");
    }
    return Value(Date::fromSecondsSince1970(std::bit_cast<double>(loadBigEndian(body, 8))));
  }

  static Result<Value> decodeTimestamp(const char* body, std::uint64_t size) {
    switch (size) {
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
        return invalid("Timestamp of " + std::to_string(size) + " bytes");
    }
  }

  const std::uint8_t* at_;
  const std::uint8_t* end_;
  const MessagePackFormat& format_;
  std::size_t containers_ = 0;
  std::uint64_t roomLeft_;  // elements that may still be presized
  std::optional<Error> failure_;
};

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

Result<Value> decodeMessagePack(const std::uint8_t* bytes, std::size_t size,
                                const MessagePackFormat& format) {
  Reader reader(bytes, size, format);
  Result<Value> value = reader.read();
  if (value && reader.left() != 0) return invalid("Trailing bytes after the MessagePack object");
  return value;
}

}  // namespace nimbrel

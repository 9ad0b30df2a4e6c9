#pragma once

// The typed encoding layer: builds a property-list `Value` from C++ values,
// the mirror of Decoder.h.
//
// A type becomes encodable in one of two ways:
//   1. a member          `Result<void> encode(Encoder& encoder) const;`
//   2. a specialisation  `template <> struct EncodingTraits<T> {
//                           static Result<void> encode(const T& value, Encoder& encoder); };`
// Built in: the same types Decoder.h reads, plus `const char*` and
// std::string_view.
//
// A record writes its fields most easily through `fields()`:
//
//   Result<void> Manifest::encode(Encoder& encoder) const {
//     return encoder.fields()
//         .write("name", name)
//         .write("version", version)   // an empty optional writes nothing
//         .result();
//   }
//
// A record that writes no field still encodes as an empty dictionary once it
// called `fields()`, `encodeIfPresent` or `makeKeyed()`.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Coding/CodingKey.h"
#include "Coding/CodingStrategies.h"
#include "Coding/EncodingError.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

class Encoder;
class FieldWriter;

// A type with `Result<void> encode(Encoder&) const`.
template <class T>
concept HasEncodeFunction = requires(const T& value, Encoder& encoder) {
  { value.encode(encoder) } -> std::same_as<Result<void>>;
};

// The encoding customisation point; see the top of this file. The primary
// template forwards to `value.encode(encoder)`.
template <class T>
struct EncodingTraits {
  static Result<void> encode(const T& value, Encoder& encoder) requires HasEncodeFunction<T> {
    return value.encode(encoder);
  }
};

template <class T>
concept Encodable = requires(const T& value, Encoder& encoder) {
  { EncodingTraits<T>::encode(value, encoder) } -> std::same_as<Result<void>>;
};

// A write position in a `Value` under construction. The top-level encoder
// owns the value it builds; nested encoders exist only during the call that
// made them (they point at their parent for the coding path), so an encoder
// can be neither copied nor moved. Borrows `options`, which must outlive it.
// Not synchronised: one thread per encoder.
//
// An encoder starts as null and becomes what is written into it: `encode`
// with a key makes it a dictionary, `append` an array, the single-value
// `encode` replaces it. Mixing keyed and unkeyed writes on one encoder is a
// programming error and stops the process.
class Encoder {
 public:
  explicit Encoder(const EncodingOptions& options = EncodingOptions::standard(),
                   CodingPath codingPath = {});
  // The options are borrowed: a temporary would dangle.
  explicit Encoder(EncodingOptions&&, CodingPath = {}) = delete;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  const EncodingOptions& options() const { return *options_; }
  // The keys from the top-level value down to this one (built on demand).
  CodingPath codingPath() const;
  const Value& value() const { return value_; }
  // Hands over the value built so far; the encoder is null afterwards.
  Value takeValue() { return std::exchange(value_, Value()); }

  // ---- Single value
  template <class T>
  Result<void> encode(const T& value);
  void encodeNil() { value_ = Value(); }
  // Stores `value` as it is (no strategy applies).
  void setValue(Value value) { value_ = std::move(value); }

  // ---- Keyed: the value under `key` is set (replacing an earlier one in place).
  template <class T>
  Result<void> encode(std::string_view key, const T& value);
  // Writes nothing for an empty optional (but still makes this a dictionary).
  template <class T>
  Result<void> encodeIfPresent(std::string_view key, const std::optional<T>& value);
  void encodeNil(std::string_view key);
  // Runs `build(Encoder&) -> Result<void>` on a nested encoder and stores
  // what it built under `key` (on failure nothing is stored).
  template <class F>
  Result<void> nested(std::string_view key, F&& build);
  // Makes a null encoder an empty dictionary.
  void makeKeyed();
  FieldWriter fields();

  // ---- Unkeyed
  template <class T>
  Result<void> append(const T& value);
  template <class F>
  Result<void> appendNested(F&& build);
  // Makes a null encoder an empty array.
  void makeUnkeyed();

  // invalidValue at this position.
  EncodingError invalidValueError(std::string valueDescription, std::string debugDescription) const;

 private:
  Encoder(const Encoder& parent, std::string_view key);
  Encoder(const Encoder& parent, std::size_t index);
  Dictionary& keyedStorage();
  Value::Array& unkeyedStorage();

  Value value_;
  const EncodingOptions* options_;
  const Encoder* parent_ = nullptr;
  CodingPath base_;  // the path of a top-level encoder
  // This encoder's key below its parent: text (borrowed for the call) or index.
  std::string_view keyText_;
  std::optional<std::size_t> keyIndex_;
};

// Writes a record's fields one after another and keeps the first failure;
// once one write failed the rest are skipped. Made by `Encoder::fields()`,
// which makes the encoder a dictionary; lives within the expression that made it.
class FieldWriter {
 public:
  explicit FieldWriter(Encoder& encoder) : encoder_(encoder) {}

  template <class T>
  FieldWriter& write(std::string_view key, const T& value);
  // Writes nothing for an empty optional.
  template <class T>
  FieldWriter& write(std::string_view key, const std::optional<T>& value);

  Result<void> result() const {
    if (error_) return *error_;
    return success();
  }
  bool ok() const { return !error_.has_value(); }

 private:
  Encoder& encoder_;
  std::optional<Error> error_;
};

// ---- Built-in encodable types

template <>
struct EncodingTraits<bool> {
  static Result<void> encode(bool value, Encoder& encoder);
};
template <>
struct EncodingTraits<double> {
  // Non-finite values fail when the options reject them.
  static Result<void> encode(double value, Encoder& encoder);
};
template <>
struct EncodingTraits<float> {
  static Result<void> encode(float value, Encoder& encoder);
};
template <>
struct EncodingTraits<std::string> {
  static Result<void> encode(const std::string& value, Encoder& encoder);
};
template <>
struct EncodingTraits<std::string_view> {
  static Result<void> encode(std::string_view value, Encoder& encoder);
};
template <>
struct EncodingTraits<const char*> {
  static Result<void> encode(const char* value, Encoder& encoder);
};
template <std::size_t N>
struct EncodingTraits<char[N]> {
  static Result<void> encode(const char (&value)[N], Encoder& encoder) {
    return EncodingTraits<std::string_view>::encode(std::string_view(value), encoder);
  }
};
template <>
struct EncodingTraits<Data> {
  static Result<void> encode(const Data& value, Encoder& encoder);
};
template <>
struct EncodingTraits<Date> {
  static Result<void> encode(Date value, Encoder& encoder);
};
template <>
struct EncodingTraits<Value> {
  static Result<void> encode(const Value& value, Encoder& encoder);
};
template <>
struct EncodingTraits<Dictionary> {
  static Result<void> encode(const Dictionary& value, Encoder& encoder);
};

namespace detail {
// Fails with invalidValue for values beyond the signed 64-bit range, which a
// property-list integer cannot hold.
Result<void> encodeUnsignedInteger(std::uint64_t value, Encoder& encoder);
}  // namespace detail

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) struct EncodingTraits<T> {
  static Result<void> encode(T value, Encoder& encoder) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      return detail::encodeUnsignedInteger(static_cast<std::uint64_t>(value), encoder);
    } else {
      encoder.setValue(Value(static_cast<std::int64_t>(value)));
      return success();
    }
  }
};

template <class T>
struct EncodingTraits<std::optional<T>> {
  static Result<void> encode(const std::optional<T>& value, Encoder& encoder) {
    if (!value) {
      encoder.encodeNil();
      return success();
    }
    return encoder.encode(*value);
  }
};

template <class T>
struct EncodingTraits<std::vector<T>> {
  static Result<void> encode(const std::vector<T>& value, Encoder& encoder) {
    encoder.makeUnkeyed();
    for (const T& element : value) {
      if (auto appended = encoder.append(element); !appended.ok()) return appended;
    }
    return success();
  }
};

template <class T>
struct EncodingTraits<std::map<std::string, T>> {
  static Result<void> encode(const std::map<std::string, T>& value, Encoder& encoder) {
    encoder.makeKeyed();
    for (const auto& [key, element] : value) {
      if (auto encoded = encoder.encode(key, element); !encoded.ok()) return encoded;
    }
    return success();
  }
};

// ---- Template definitions

template <class T>
Result<void> Encoder::encode(const T& value) {
  static_assert(Encodable<T>,
                "not encodable: give the type `Result<void> encode(Encoder&) const` or "
                "specialise EncodingTraits<T>");
  return EncodingTraits<T>::encode(value, *this);
}

template <class T>
Result<void> Encoder::encode(std::string_view key, const T& value) {
  return nested(key, [&](Encoder& child) { return child.encode(value); });
}

template <class T>
Result<void> Encoder::encodeIfPresent(std::string_view key, const std::optional<T>& value) {
  makeKeyed();
  if (!value) return success();
  return encode(key, *value);
}

template <class F>
Result<void> Encoder::nested(std::string_view key, F&& build) {
  Dictionary& storage = keyedStorage();
  Encoder child(*this, key);
  Result<void> built = std::forward<F>(build)(child);
  if (!built.ok()) return built;
  storage.set(std::string(key), std::move(child.value_));
  return success();
}

template <class T>
Result<void> Encoder::append(const T& value) {
  return appendNested([&](Encoder& child) { return child.encode(value); });
}

template <class F>
Result<void> Encoder::appendNested(F&& build) {
  Value::Array& storage = unkeyedStorage();
  Encoder child(*this, storage.size());
  Result<void> built = std::forward<F>(build)(child);
  if (!built.ok()) return built;
  storage.push_back(std::move(child.value_));
  return success();
}

inline FieldWriter Encoder::fields() {
  makeKeyed();
  return FieldWriter(*this);
}

template <class T>
FieldWriter& FieldWriter::write(std::string_view key, const T& value) {
  if (error_) return *this;
  if (auto written = encoder_.encode(key, value); !written.ok()) error_ = written.error();
  return *this;
}

template <class T>
FieldWriter& FieldWriter::write(std::string_view key, const std::optional<T>& value) {
  if (error_) return *this;
  if (auto written = encoder_.encodeIfPresent(key, value); !written.ok()) error_ = written.error();
  return *this;
}

// Encodes `value` into a whole value (a convenience over a top-level `Encoder`).
template <class T>
Result<Value> encodeValue(const T& value,
                          const EncodingOptions& options = EncodingOptions::standard()) {
  Encoder encoder(options);
  if (auto encoded = encoder.encode(value); !encoded.ok()) return encoded.error();
  return encoder.takeValue();
}

}  // namespace nimbrel

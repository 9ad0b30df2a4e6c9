#pragma once

// The typed decoding layer: reads C++ values out of a property-list `Value`,
// keeping a coding path so failures say where they happened.
//
// A type becomes decodable in one of two ways:
//   1. a static member  `static Result<T> decode(const Decoder& decoder);`
//   2. a specialisation `template <> struct DecodingTraits<T> {
//                          static Result<T> decode(const Decoder& decoder); };`
//      (for types you cannot change).
// Built in: bool, every integer type (range-checked), float, double,
// std::string, Data (per the data strategy), Date (per the date strategy),
// Value and Dictionary (passed through), std::vector<T>, std::optional<T>
// (null reads as nothing) and std::map<std::string, T>.
//
// A record reads its fields most easily through `fields()`:
//
//   struct Manifest {
//     std::string name;
//     std::optional<std::string> version;  // absent or null reads as nothing
//     static Result<Manifest> decode(const Decoder& decoder) {
//       Manifest manifest;
//       return decoder.fields()
//           .read("name", manifest.name)
//           .read("version", manifest.version)
//           .result(std::move(manifest));
//     }
//   };
//
// Layering: this area (Coding) knows nothing of JSON text. The JSON area
// parses text into a `Value` and offers `JSONDecoder`, which runs a `Decoder`
// over the parsed value; JSON depends on Coding, never the other way round.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Coding/CodingKey.h"
#include "Coding/CodingStrategies.h"
#include "Coding/CodingTypeName.h"
#include "Coding/DecodingError.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

class Decoder;
class UnkeyedDecoder;
class FieldReader;

// A type with `static Result<T> decode(const Decoder&)`.
template <class T>
concept HasDecodeFunction = requires(const Decoder& decoder) {
  { T::decode(decoder) } -> std::same_as<Result<T>>;
};

// The decoding customisation point; see the top of this file. The primary
// template forwards to `T::decode`.
template <class T>
struct DecodingTraits {
  static Result<T> decode(const Decoder& decoder) requires HasDecodeFunction<T> {
    return T::decode(decoder);
  }
};

template <class T>
concept Decodable = requires(const Decoder& decoder) {
  { DecodingTraits<T>::decode(decoder) } -> std::same_as<Result<T>>;
};

namespace detail {
// One link of a shared coding path; decoders that outlive the call that made
// them keep their path alive through it.
struct CodingPathNode {
  std::shared_ptr<const CodingPathNode> parent;
  CodingKey key;
};
}  // namespace detail

// A read position in a `Value`: the value, its coding path and the options of
// the run. Cheap to copy. It borrows the value and the options, which must
// outlive it and every decoder made from it. Not synchronised: use one
// decoding run from one thread at a time (the borrowed value may be shared
// read-only between threads).
//
// Failures are `DecodingError`s whose texts follow the platform's wording:
//   typeMismatch   "Expected to decode String but found a number instead."
//   valueNotFound  "Expected String value but found null instead."
//   keyNotFound    "No value associated with key id (\"id\")."
//   dataCorrupted  "Parsed JSON number <300> does not fit in Int8."
class Decoder {
 public:
  // A decoder at the top of `value` (or at `codingPath`, when it is part of a
  // larger document).
  explicit Decoder(const Value& value, const DecodingOptions& options = DecodingOptions::standard(),
                   const CodingPath& codingPath = {});
  // Both are borrowed: temporaries would dangle.
  explicit Decoder(Value&&, const DecodingOptions& = DecodingOptions::standard(),
                   const CodingPath& = {}) = delete;
  Decoder(const Value&, DecodingOptions&&, const CodingPath& = {}) = delete;

  const Value& value() const { return *value_; }
  const DecodingOptions& options() const { return *options_; }
  // The keys from the top-level value down to this one (built on demand).
  CodingPath codingPath() const;

  // ---- Single value: the whole value as T.
  template <class T>
  Result<T> decode() const;
  // Whether the value is null.
  bool decodeNil() const { return value_->isNull(); }

  // ---- Keyed: the value must be a dictionary (typeMismatch
  // "Dictionary<String, Any>" otherwise; valueNotFound when it is null).

  // The value under `key` as T; keyNotFound when the key is absent. A null
  // value is valueNotFound unless T is an optional.
  template <class T>
  Result<T> decode(std::string_view key) const;
  // Nothing when `key` is absent or null; otherwise the value as T.
  template <class T>
  Result<std::optional<T>> decodeIfPresent(std::string_view key) const;
  // Whether the value under `key` is null; keyNotFound when absent.
  Result<bool> decodeNil(std::string_view key) const;
  // False for an absent key and for a value that is no dictionary.
  bool contains(std::string_view key) const;
  // The dictionary's keys in order; empty for a value that is no dictionary.
  std::vector<std::string_view> allKeys() const;
  // A decoder of the value under `key`, whatever its kind; keyNotFound when absent.
  Result<Decoder> nested(std::string_view key) const;
  // Reads several fields, stopping at the first failure (see the top of this file).
  FieldReader fields() const;

  // ---- Unkeyed: the value must be an array (typeMismatch "Array<Any>"
  // otherwise; valueNotFound when it is null).
  Result<UnkeyedDecoder> unkeyed() const;
  // A decoder per element, with keys "Index 0", "Index 1", ...
  Result<std::vector<Decoder>> elements() const;

  // ---- Errors at this position, for hand-written decode functions.
  DecodingError dataCorruptedError(std::string debugDescription) const;
  // dataCorrupted at the path of `key` below this position.
  DecodingError dataCorruptedError(std::string_view key, std::string debugDescription) const;
  // typeMismatch: "Expected to decode <expectedType> but found <kind> instead."
  DecodingError typeMismatchError(std::string expectedType) const;
  // valueNotFound: "Expected <expectedType> value but found null instead."
  DecodingError valueNotFoundError(std::string expectedType) const;
  // The mismatch error for `expectedType`: valueNotFound when the value is
  // null, typeMismatch otherwise.
  DecodingError wrongKindError(std::string expectedType) const;

  // How a value's kind reads in mismatch texts: "a string", "a number",
  // "bool", "null", "an array", "a dictionary", "data", "a date".
  static std::string_view kindDescription(const Value& value);

 private:
  friend class UnkeyedDecoder;
  enum class KeyKind : std::uint8_t { none, key, index };

  Decoder(const Value& value, const DecodingOptions& options,
          std::shared_ptr<const detail::CodingPathNode> parent, KeyKind keyKind,
          std::string_view keyText, std::size_t keyIndex);

  // `entry` belongs to this decoder's dictionary; the child borrows its key text.
  Decoder child(const Dictionary::Entry& entry) const;
  Decoder child(const Value& element, std::size_t index) const;
  std::shared_ptr<const detail::CodingPathNode> pathNode() const;
  CodingPath codingPathAppending(CodingKey key) const;
  Result<const Dictionary*> keyed() const;
  // The entry under `key`; keyNotFound when absent.
  Result<const Dictionary::Entry*> entry(std::string_view key) const;
  // The entry under `key`, or null when absent.
  Result<const Dictionary::Entry*> entryIfPresent(std::string_view key) const;

  const Value* value_;
  const DecodingOptions* options_;
  std::shared_ptr<const detail::CodingPathNode> parent_;
  // This decoder's own key below `parent_`; kept unmaterialised so reading a
  // leaf costs no allocation. The text is borrowed from the decoded value.
  KeyKind keyKind_ = KeyKind::none;
  std::string_view keyText_;
  std::size_t keyIndex_ = 0;
  // The path node of this decoder itself, made on first need and reused by
  // every child (hence the decoder is not synchronised).
  mutable std::shared_ptr<const detail::CodingPathNode> ownNode_;
};

// Sequential reads from an array, as an unkeyed container offers them.
// Borrows like `Decoder`.
class UnkeyedDecoder {
 public:
  std::size_t count() const { return array_->size(); }
  bool isAtEnd() const { return currentIndex_ >= array_->size(); }
  std::size_t currentIndex() const { return currentIndex_; }
  CodingPath codingPath() const { return decoder_.codingPath(); }

  // The next element as T, advancing on success. At the end: valueNotFound
  // "Unkeyed container is at end." at the path of the missing index.
  template <class T>
  Result<T> decode();
  // Nothing (and advances) when the next element is null.
  template <class T>
  Result<std::optional<T>> decodeIfPresent();
  // True (and advances) when the next element is null; false otherwise.
  bool decodeNil();
  // A decoder of the next element, advancing.
  Result<Decoder> nextDecoder();

 private:
  friend class Decoder;
  UnkeyedDecoder(Decoder decoder, const Value::Array& array)
      : decoder_(std::move(decoder)), array_(&array) {}
  DecodingError atEndError(std::string expectedType) const;

  Decoder decoder_;  // the array's own decoder, its path materialised
  const Value::Array* array_;
  std::size_t currentIndex_ = 0;
};

// Reads a record's fields one after another and keeps the first failure;
// once one read failed the rest are skipped. Made by `Decoder::fields()`;
// lives within the expression that made it.
class FieldReader {
 public:
  explicit FieldReader(const Decoder& decoder) : decoder_(decoder) {}

  // `decode<T>(key)` into `out`.
  template <class T>
  FieldReader& read(std::string_view key, T& out);
  // `decodeIfPresent<T>(key)` into `out` (absent and null read as nothing).
  template <class T>
  FieldReader& read(std::string_view key, std::optional<T>& out);
  // Like `read` for an optional, but an absent or null key leaves `out` as it was.
  template <class T>
  FieldReader& readIfPresent(std::string_view key, T& out);

  // The record on success, else the first failure.
  template <class T>
  Result<std::remove_cvref_t<T>> result(T&& record) const {
    if (error_) return *error_;
    return Result<std::remove_cvref_t<T>>(std::forward<T>(record));
  }
  Result<void> result() const {
    if (error_) return *error_;
    return success();
  }
  bool ok() const { return !error_.has_value(); }

 private:
  const Decoder& decoder_;
  std::optional<Error> error_;
};

// ---- Built-in decodable types

template <>
struct DecodingTraits<bool> {
  static Result<bool> decode(const Decoder& decoder);
};

template <>
struct DecodingTraits<std::string> {
  static Result<std::string> decode(const Decoder& decoder);
};

template <>
struct DecodingTraits<double> {
  // Integers are accepted; a double that went infinite in parsing is not.
  static Result<double> decode(const Decoder& decoder);
};

template <>
struct DecodingTraits<float> {
  static Result<float> decode(const Decoder& decoder);
};

template <>
struct DecodingTraits<Data> {
  static Result<Data> decode(const Decoder& decoder);
};

template <>
struct DecodingTraits<Date> {
  static Result<Date> decode(const Decoder& decoder);
};

template <>
struct DecodingTraits<Value> {
  static Result<Value> decode(const Decoder& decoder) { return decoder.value(); }
};

template <>
struct DecodingTraits<Dictionary> {
  static Result<Dictionary> decode(const Decoder& decoder);
};

namespace detail {
// An integer value within [min, max]; a double is accepted when it is
// integral and in range. Out of range: dataCorrupted "Parsed JSON number <x>
// does not fit in <typeName>.".
Result<std::int64_t> decodeSignedInteger(const Decoder& decoder, std::int64_t min, std::int64_t max,
                                         const std::string& typeName);
Result<std::uint64_t> decodeUnsignedInteger(const Decoder& decoder, std::uint64_t max,
                                            const std::string& typeName);
}  // namespace detail

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) struct DecodingTraits<T> {
  static Result<T> decode(const Decoder& decoder) {
    if constexpr (std::is_signed_v<T>) {
      auto integer =
          detail::decodeSignedInteger(decoder, std::numeric_limits<T>::min(),
                                      std::numeric_limits<T>::max(), codingTypeName<T>());
      if (!integer.ok()) return integer.error();
      return static_cast<T>(*integer);
    } else {
      auto integer = detail::decodeUnsignedInteger(decoder, std::numeric_limits<T>::max(),
                                                   codingTypeName<T>());
      if (!integer.ok()) return integer.error();
      return static_cast<T>(*integer);
    }
  }
};

template <class T>
struct DecodingTraits<std::optional<T>> {
  static Result<std::optional<T>> decode(const Decoder& decoder) {
    if (decoder.decodeNil()) return std::optional<T>();
    auto wrapped = decoder.decode<T>();
    if (!wrapped.ok()) return wrapped.error();
    return std::optional<T>(std::move(wrapped).value());
  }
};

template <class T>
struct DecodingTraits<std::vector<T>> {
  static Result<std::vector<T>> decode(const Decoder& decoder) {
    auto elements = decoder.unkeyed();
    if (!elements.ok()) return elements.error();
    std::vector<T> out;
    out.reserve(elements->count());
    while (!elements->isAtEnd()) {
      auto element = elements->template decode<T>();
      if (!element.ok()) return element.error();
      out.push_back(std::move(element).value());
    }
    return out;
  }
};

template <class T>
struct DecodingTraits<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> decode(const Decoder& decoder) {
    if (!decoder.value().dictionaryValue()) {
      return decoder.wrongKindError(codingTypeName<Dictionary>());
    }
    std::map<std::string, T> out;
    for (std::string_view key : decoder.allKeys()) {
      auto element = decoder.decode<T>(key);
      if (!element.ok()) return element.error();
      out.insert_or_assign(std::string(key), std::move(element).value());
    }
    return out;
  }
};

// ---- Template definitions

template <class T>
Result<T> Decoder::decode() const {
  static_assert(Decodable<T>,
                "not decodable: give the type `static Result<T> decode(const Decoder&)` or "
                "specialise DecodingTraits<T>");
  return DecodingTraits<T>::decode(*this);
}

template <class T>
Result<T> Decoder::decode(std::string_view key) const {
  static_assert(Decodable<T>,
                "not decodable: give the type `static Result<T> decode(const Decoder&)` or "
                "specialise DecodingTraits<T>");
  auto found = entry(key);
  if (!found.ok()) return found.error();
  return DecodingTraits<T>::decode(child(**found));
}

template <class T>
Result<std::optional<T>> Decoder::decodeIfPresent(std::string_view key) const {
  static_assert(Decodable<T>,
                "not decodable: give the type `static Result<T> decode(const Decoder&)` or "
                "specialise DecodingTraits<T>");
  auto found = entryIfPresent(key);
  if (!found.ok()) return found.error();
  if (*found == nullptr || (*found)->second.isNull()) return std::optional<T>();
  auto decoded = DecodingTraits<T>::decode(child(**found));
  if (!decoded.ok()) return decoded.error();
  return std::optional<T>(std::move(decoded).value());
}

template <class T>
Result<T> UnkeyedDecoder::decode() {
  if (isAtEnd()) return atEndError(codingTypeName<T>());
  auto decoded = decoder_.child((*array_)[currentIndex_], currentIndex_).template decode<T>();
  if (decoded.ok()) ++currentIndex_;
  return decoded;
}

template <class T>
Result<std::optional<T>> UnkeyedDecoder::decodeIfPresent() {
  if (isAtEnd()) return std::optional<T>();
  if (decodeNil()) return std::optional<T>();
  auto decoded = decode<T>();
  if (!decoded.ok()) return decoded.error();
  return std::optional<T>(std::move(decoded).value());
}

template <class T>
FieldReader& FieldReader::read(std::string_view key, T& out) {
  if (error_) return *this;
  auto decoded = decoder_.decode<T>(key);
  if (decoded.ok()) {
    out = std::move(decoded).value();
  } else {
    error_ = decoded.error();
  }
  return *this;
}

template <class T>
FieldReader& FieldReader::read(std::string_view key, std::optional<T>& out) {
  if (error_) return *this;
  auto decoded = decoder_.decodeIfPresent<T>(key);
  if (decoded.ok()) {
    out = std::move(decoded).value();
  } else {
    error_ = decoded.error();
  }
  return *this;
}

template <class T>
FieldReader& FieldReader::readIfPresent(std::string_view key, T& out) {
  if (error_) return *this;
  auto decoded = decoder_.decodeIfPresent<T>(key);
  if (!decoded.ok()) {
    error_ = decoded.error();
  } else if (decoded->has_value()) {
    out = std::move(**decoded);
  }
  return *this;
}

inline FieldReader Decoder::fields() const { return FieldReader(*this); }

// Decodes T from a whole value (a convenience for `Decoder(value, options).decode<T>()`).
template <class T>
Result<T> decodeValue(const Value& value,
                      const DecodingOptions& options = DecodingOptions::standard()) {
  return Decoder(value, options).decode<T>();
}

}  // namespace nimbrel

/*
 * Builds property-list values from C++ scalars, strings, bytes and dates, and keeps the state of
 * the encoder they are written into. A traits function hands its result to setValue, which
 * replaces whatever the encoder held, while keyed and unkeyed writes go through storage accessors
 * that turn a null encoder into a container on first use. A nested encoder fills its own value,
 * which the header templates move into the parent once the build succeeded. Failures come back as
 * results carrying the coding path, whereas misuse of an encoder stops at a precondition.
 */
#include "Coding/Encoder.h"

#include <cmath>
#include <limits>

#include "Coding/Base64.h"
#include "Foundation/ISO8601.h"
#include "Foundation/Precondition.h"

namespace nimbrel {
namespace {

// With rejection off, NaN and infinities are stored unchanged. With it on, the message is put
// together from sign, type and kind: negative infinity as a float reads "-Float.infinity". NaN
// gets no sign, as its sign bit says nothing useful.
Result<void> encodeFloatingPoint(double value, const char* typeName, Encoder& encoder) {
  if (!std::isfinite(value) && encoder.options().rejectsNonConformingFloats) {
    const bool nan = std::isnan(value);
    std::string name;
    if (!nan && value < 0) name += '-';
    name.append(typeName);
    name.append(nan ? ".nan" : ".infinity");
    return encoder.invalidValueError(nan         ? "nan"
                                     : value < 0 ? "-inf"
                                                 : "inf",
                                     "Unable to encode " + name + " directly in JSON.");
  }
  encoder.setValue(Value(value));
  return success();
}

}  // namespace

Encoder::Encoder(const EncodingOptions& options, CodingPath codingPath)
    : options_(&options), base_(std::move(codingPath)) {}

// Parent and key text are only borrowed, so both must outlive the child. base_ stays empty because
// the path comes from the parent.
Encoder::Encoder(const Encoder& parent, std::string_view key)
    : options_(parent.options_), parent_(&parent), keyText_(key) {}

Encoder::Encoder(const Encoder& parent, std::size_t index)
    : options_(parent.options_), parent_(&parent), keyIndex_(index) {}

// Recurses up to the top-level encoder, whose base_ starts the path, then appends one key per
// level on the way back. An encoder at index 2 under "items" yields base_, "items", index 2. Index
// 0 counts as a key because the optional is tested, not the number.
CodingPath Encoder::codingPath() const {
  CodingPath path = parent_ != nullptr ? parent_->codingPath() : base_;
  if (parent_ != nullptr) {
    path.push_back(keyIndex_ ? CodingKey::index(*keyIndex_) : CodingKey(keyText_));
  }
  return path;
}

// The reference points into value_, so replacing or taking the value ends its use.
Dictionary& Encoder::keyedStorage() {
  if (value_.isNull()) value_ = Dictionary();
  Dictionary* dictionary = value_.dictionaryValue();
  precondition(dictionary != nullptr, "Encoder: keyed write into a value that is no dictionary");
  return *dictionary;
}

Value::Array& Encoder::unkeyedStorage() {
  if (value_.isNull()) value_ = Value::Array();
  Value::Array* array = value_.arrayValue();
  precondition(array != nullptr, "Encoder: unkeyed write into a value that is no array");
  return *array;
}

void Encoder::makeKeyed() { keyedStorage(); }
void Encoder::makeUnkeyed() { unkeyedStorage(); }

// Stores an explicit null, unlike encodeIfPresent, which leaves the key out.
void Encoder::encodeNil(std::string_view key) { keyedStorage().set(std::string(key), Value()); }

EncodingError Encoder::invalidValueError(std::string valueDescription,
                                         std::string debugDescription) const {
  return EncodingError::invalidValue(std::move(valueDescription),
                                     {codingPath(), std::move(debugDescription), std::nullopt});
}

// ---- Built-in types

Result<void> EncodingTraits<bool>::encode(bool value, Encoder& encoder) {
  encoder.setValue(Value(value));
  return success();
}

Result<void> EncodingTraits<double>::encode(double value, Encoder& encoder) {
  return encodeFloatingPoint(value, "Double", encoder);
}

Result<void> EncodingTraits<float>::encode(float value, Encoder& encoder) {
  return encodeFloatingPoint(static_cast<double>(value), "Float", encoder);
}

Result<void> EncodingTraits<std::string>::encode(const std::string& value, Encoder& encoder) {
  encoder.setValue(Value(value));
  return success();
}

Result<void> EncodingTraits<std::string_view>::encode(std::string_view value, Encoder& encoder) {
  encoder.setValue(Value(value));
  return success();
}

// A null pointer is a caller's error here, not a way to write null.
Result<void> EncodingTraits<const char*>::encode(const char* value, Encoder& encoder) {
  precondition(value != nullptr, "Encoder: null C string");
  encoder.setValue(Value(value));
  return success();
}

Result<void> EncodingTraits<Data>::encode(const Data& value, Encoder& encoder) {
  const DataEncodingStrategy& strategy = encoder.options().dataEncodingStrategy;
  switch (strategy.kind()) {
    case DataEncodingStrategy::Kind::base64:
      encoder.setValue(Value(base64Encode(value)));
      return success();
    // Bytes 0x01 0xFF become the array [1, 255].
    case DataEncodingStrategy::Kind::deferredToData: {
      Value::Array bytes;
      bytes.reserve(value.size());
      for (std::uint8_t byte : value) bytes.emplace_back(static_cast<std::int64_t>(byte));
      encoder.setValue(Value(std::move(bytes)));
      return success();
    }
    case DataEncodingStrategy::Kind::custom: {
      auto encoded = strategy.customEncode()(value, encoder);
      // A custom function that wrote nothing yields an empty dictionary. An explicit null looks
      // the same here and is replaced too.
      if (encoded.ok() && encoder.value().isNull()) encoder.makeKeyed();
      return encoded;
    }
  }
  return success();
}

// The numeric forms go back through encode, so the rule for non-finite doubles covers dates as
// well, even if the factor 1000 overflows.
Result<void> EncodingTraits<Date>::encode(Date value, Encoder& encoder) {
  const DateEncodingStrategy& strategy = encoder.options().dateEncodingStrategy;
  switch (strategy.kind()) {
    case DateEncodingStrategy::Kind::deferredToDate:
      return encoder.encode(value.timeIntervalSinceReferenceDate());
    case DateEncodingStrategy::Kind::secondsSince1970:
      return encoder.encode(value.secondsSince1970);
    case DateEncodingStrategy::Kind::millisecondsSince1970:
      return encoder.encode(value.secondsSince1970 * 1000.0);
    case DateEncodingStrategy::Kind::iso8601:
      encoder.setValue(Value(iso8601String(value)));
      return success();
    case DateEncodingStrategy::Kind::custom: {
      auto encoded = strategy.customEncode()(value, encoder);
      if (encoded.ok() && encoder.value().isNull()) encoder.makeKeyed();
      return encoded;
    }
  }
  return success();
}

// Stored whole, so non-finite doubles inside are not checked.
Result<void> EncodingTraits<Value>::encode(const Value& value, Encoder& encoder) {
  encoder.setValue(value);
  return success();
}

Result<void> EncodingTraits<Dictionary>::encode(const Dictionary& value, Encoder& encoder) {
  encoder.setValue(Value(value));
  return success();
}

namespace detail {

// 9223372036854775807 is the largest value accepted; one more would turn negative in the cast
// below.
Result<void> encodeUnsignedInteger(std::uint64_t value, Encoder& encoder) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return encoder.invalidValueError(
        std::to_string(value),
        "Unable to encode UInt " + std::to_string(value) + ": it exceeds the range of Int64.");
  }
  encoder.setValue(Value(static_cast<std::int64_t>(value)));
  return success();
}

}  // namespace detail

}  // namespace nimbrel

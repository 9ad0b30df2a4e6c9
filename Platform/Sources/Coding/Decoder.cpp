/*
 * Reads typed values out of a parsed value tree and reports failures with the path to the
 * offending value. A decoder points at one value and at the shared options, and it copies neither,
 * so both must outlive it. Keyed and unkeyed access produce child decoders whose paths link back
 * through shared parent nodes, and path lists are put together only when asked for, mainly for
 * errors. The built-in traits at the end do the conversions: they check the value's kind and
 * range, and for dates and data they follow the strategy in the options.
 */
#include "Coding/Decoder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Coding/Base64.h"
#include "Coding/NumberText.h"
#include "Foundation/ISO8601.h"

namespace nimbrel {
namespace {

const std::string kDictionaryTypeName = "Dictionary<String, Any>";
const std::string kArrayTypeName = "Array<Any>";

// The value must hold a number, because the double is dereferenced without a test; callers get
// here only after reading one.
std::string numberText(const Value& value) {
  if (auto integer = value.integerValue()) return std::to_string(*integer);
  return jsonNumberText(*value.doubleValue());
}

DecodingError numberDoesNotFit(const Decoder& decoder, const std::string& typeName) {
  return decoder.dataCorruptedError("Parsed JSON number <" + numberText(decoder.value()) +
                                    "> does not fit in " + typeName + ".");
}

}  // namespace

// Turns the list into a chain in which each node points to the one before it, so `parent_` ends at
// the deepest key, or stays null for an empty path.
Decoder::Decoder(const Value& value, const DecodingOptions& options, const CodingPath& codingPath)
    : value_(&value), options_(&options) {
  for (const CodingKey& key : codingPath) {
    parent_ = std::make_shared<const detail::CodingPathNode>(detail::CodingPathNode{parent_, key});
  }
}

// Keeps the decoder's own key apart from the parent chain, so decoding a leaf value allocates no
// path node.
Decoder::Decoder(const Value& value, const DecodingOptions& options,
                 std::shared_ptr<const detail::CodingPathNode> parent, KeyKind keyKind,
                 std::string_view keyText, std::size_t keyIndex)
    : value_(&value),
      options_(&options),
      parent_(std::move(parent)),
      keyKind_(keyKind),
      keyText_(keyText),
      keyIndex_(keyIndex) {}

// The node to use as parent for anything below this value. It is built on the first call and
// cached, so all children of one decoder share it. Without a key of its own, the decoder passes on
// its parent's node.
std::shared_ptr<const detail::CodingPathNode> Decoder::pathNode() const {
  if (keyKind_ == KeyKind::none) return parent_;
  if (!ownNode_) {
    CodingKey key = keyKind_ == KeyKind::key ? CodingKey(keyText_) : CodingKey::index(keyIndex_);
    ownNode_ = std::make_shared<const detail::CodingPathNode>(
        detail::CodingPathNode{parent_, std::move(key)});
  }
  return ownNode_;
}

// Walks from the nearest parent up to the root, hence the reversal. The decoder's own key is not
// in that chain and goes on last: for `items -> Index 0 -> id` the walk collects "Index 0" and
// "items", the reversal swaps them, and "id" follows.
CodingPath Decoder::codingPath() const {
  CodingPath path;
  for (const detail::CodingPathNode* node = parent_.get(); node != nullptr;
       node = node->parent.get()) {
    path.push_back(node->key);
  }
  std::reverse(path.begin(), path.end());
  if (keyKind_ == KeyKind::key) path.emplace_back(keyText_);
  if (keyKind_ == KeyKind::index) path.push_back(CodingKey::index(keyIndex_));
  return path;
}

CodingPath Decoder::codingPathAppending(CodingKey key) const {
  CodingPath path = codingPath();
  path.push_back(std::move(key));
  return path;
}

// The child points at the entry's value inside the dictionary, so the entry must stay in place
// while the child is used.
Decoder Decoder::child(const Dictionary::Entry& entry) const {
  return Decoder(entry.second, *options_, pathNode(), KeyKind::key, entry.first, 0);
}

Decoder Decoder::child(const Value& element, std::size_t index) const {
  return Decoder(element, *options_, pathNode(), KeyKind::index, {}, index);
}

std::string_view Decoder::kindDescription(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return "bool";
    case Value::Kind::integer:
    case Value::Kind::real:
      return "a number";
    case Value::Kind::string:
      return "a string";
    case Value::Kind::data:
      return "data";
    case Value::Kind::date:
      return "a date";
    case Value::Kind::array:
      return "an array";
    case Value::Kind::dictionary:
      return "a dictionary";
  }
  return "a value";
}

DecodingError Decoder::dataCorruptedError(std::string debugDescription) const {
  return DecodingError::dataCorrupted({codingPath(), std::move(debugDescription), std::nullopt});
}

DecodingError Decoder::dataCorruptedError(std::string_view key,
                                          std::string debugDescription) const {
  return DecodingError::dataCorrupted(
      {codingPathAppending(CodingKey(key)), std::move(debugDescription), std::nullopt});
}

DecodingError Decoder::typeMismatchError(std::string expectedType) const {
  // The message must be built before `expectedType` is moved into the error below.
  std::string text = "Expected to decode " + expectedType + " but found " +
                     std::string(kindDescription(*value_)) + " instead.";
  return DecodingError::typeMismatch(std::move(expectedType),
                                     {codingPath(), std::move(text), std::nullopt});
}

DecodingError Decoder::valueNotFoundError(std::string expectedType) const {
  std::string text = "Expected " + expectedType + " value but found null instead.";
  return DecodingError::valueNotFound(std::move(expectedType),
                                      {codingPath(), std::move(text), std::nullopt});
}

// Picks the error for a value of the wrong kind: null counts as a missing value, anything else as
// a type mismatch.
DecodingError Decoder::wrongKindError(std::string expectedType) const {
  if (value_->isNull()) return valueNotFoundError(std::move(expectedType));
  return typeMismatchError(std::move(expectedType));
}

Result<const Dictionary*> Decoder::keyed() const {
  if (const Dictionary* dictionary = value_->dictionaryValue()) return dictionary;
  return wrongKindError(kDictionaryTypeName);
}

// Separates two outcomes: an error means the value is no dictionary, while a null pointer means
// the key is absent. The scan is linear and the first match wins. The returned pointer refers into
// the dictionary and lasts only as long as its entry does.
Result<const Dictionary::Entry*> Decoder::entryIfPresent(std::string_view key) const {
  auto dictionary = keyed();
  if (!dictionary.ok()) return dictionary.error();
  for (const Dictionary::Entry& entry : **dictionary) {
    if (entry.first == key) return &entry;
  }
  return static_cast<const Dictionary::Entry*>(nullptr);
}

// Makes an absent key an error. The error's path stops at the containing dictionary; the key
// itself travels separately and appears twice in the text, as in `No value associated with key id
// ("id").`
Result<const Dictionary::Entry*> Decoder::entry(std::string_view key) const {
  auto found = entryIfPresent(key);
  if (!found.ok() || *found != nullptr) return found;
  const std::string text = std::string(key);
  return DecodingError::keyNotFound(
      CodingKey(text),
      {codingPath(), "No value associated with key " + text + " (\"" + text + "\").",
       std::nullopt});
}

// An absent key is an error here, not nil; only a key that is present with a null value gives
// true.
Result<bool> Decoder::decodeNil(std::string_view key) const {
  auto found = entry(key);
  if (!found.ok()) return found.error();
  return (*found)->second.isNull();
}

bool Decoder::contains(std::string_view key) const { return value_->find(key) != nullptr; }

// The views point into the dictionary's own keys and must not outlive them. A value that is no
// dictionary gives an empty list, not an error.
std::vector<std::string_view> Decoder::allKeys() const {
  std::vector<std::string_view> keys;
  if (const Dictionary* dictionary = value_->dictionaryValue()) {
    keys.reserve(dictionary->size());
    for (const auto& entry : *dictionary) keys.emplace_back(entry.first);
  }
  return keys;
}

// Does not check the kind of the value found; a mismatch shows up when the returned decoder is
// read.
Result<Decoder> Decoder::nested(std::string_view key) const {
  auto found = entry(key);
  if (!found.ok()) return found.error();
  return child(**found);
}

// The inner decoder gets this value's full path as its parent and no key of its own; passing the
// key as well would list it twice in every element's path.
Result<UnkeyedDecoder> Decoder::unkeyed() const {
  const Value::Array* array = value_->arrayValue();
  if (array == nullptr) return wrongKindError(kArrayTypeName);
  // The elements share one materialised path node for the array itself.
  Decoder self(*value_, *options_, pathNode(), KeyKind::none, {}, 0);
  return UnkeyedDecoder(std::move(self), *array);
}

Result<std::vector<Decoder>> Decoder::elements() const {
  const Value::Array* array = value_->arrayValue();
  if (array == nullptr) return wrongKindError(kArrayTypeName);
  // Fetched once, so the elements differ only in their index and share the array's path.
  auto node = pathNode();
  std::vector<Decoder> out;
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    out.push_back(Decoder((*array)[i], *options_, node, KeyKind::index, {}, i));
  }
  return out;
}

// The path ends in the position that was asked for, so reading past an array of three elements
// reports "Index 3".
DecodingError UnkeyedDecoder::atEndError(std::string expectedType) const {
  return DecodingError::valueNotFound(
      std::move(expectedType), {decoder_.codingPathAppending(CodingKey::index(currentIndex_)),
                                "Unkeyed container is at end.", std::nullopt});
}

// Moves on only when it consumes a null. On false the position is unchanged, so the caller can
// decode the same element as a value.
bool UnkeyedDecoder::decodeNil() {
  if (isAtEnd() || !(*array_)[currentIndex_].isNull()) return false;
  ++currentIndex_;
  return true;
}

// The position moves on as soon as the element's decoder is handed out, so a later failure inside
// that element does not rewind it.
Result<Decoder> UnkeyedDecoder::nextDecoder() {
  if (isAtEnd()) return atEndError("Decoder");
  Decoder element = decoder_.child((*array_)[currentIndex_], currentIndex_);
  ++currentIndex_;
  return element;
}

// ---- Built-in types

Result<bool> DecodingTraits<bool>::decode(const Decoder& decoder) {
  if (auto value = decoder.value().boolValue()) return *value;
  return decoder.wrongKindError("Bool");
}

Result<std::string> DecodingTraits<std::string>::decode(const Decoder& decoder) {
  if (const std::string* value = decoder.value().stringValue()) return *value;
  return decoder.wrongKindError("String");
}

Result<double> DecodingTraits<double>::decode(const Decoder& decoder) {
  if (auto value = decoder.value().numberValue()) return *value;
  return decoder.wrongKindError("Double");
}

Result<float> DecodingTraits<float>::decode(const Decoder& decoder) {
  auto value = decoder.value().numberValue();
  if (!value) return decoder.wrongKindError("Float");
  // Only finite values can be too large: 1e39 fails, while infinities and NaN pass through the
  // cast. Lost precision is no error, so 0.1 is simply rounded to the nearest float.
  if (std::isfinite(*value) && std::fabs(*value) > static_cast<double>(FLT_MAX)) {
    return numberDoesNotFit(decoder, "Float");
  }
  return static_cast<float>(*value);
}

namespace detail {

// Tries the stored integer first, which keeps all 64 bits exact, and then accepts a real that has
// no fraction. For Int8, 3.0 gives 3, while 3.5 and 128.0 do not fit.
Result<std::int64_t> decodeSignedInteger(const Decoder& decoder, std::int64_t min, std::int64_t max,
                                         const std::string& typeName) {
  const Value& value = decoder.value();
  if (auto integer = value.integerValue()) {
    if (*integer < min || *integer > max) return numberDoesNotFit(decoder, typeName);
    return *integer;
  }
  if (auto real = value.doubleValue()) {
    // Exclusive upper bound: max + 1 is a power of two, exact as a double.
    const double upper = static_cast<double>(max) + 1.0;
    // These tests must come before the cast, which is undefined for values out of range. NaN fails
    // the first one because it is unequal to itself; infinities fail the bounds.
    if (std::trunc(*real) != *real || *real < static_cast<double>(min) || *real >= upper) {
      return numberDoesNotFit(decoder, typeName);
    }
    return static_cast<std::int64_t>(*real);
  }
  return decoder.wrongKindError(typeName);
}

Result<std::uint64_t> decodeUnsignedInteger(const Decoder& decoder, std::uint64_t max,
                                            const std::string& typeName) {
  const Value& value = decoder.value();
  if (auto integer = value.integerValue()) {
    // The sign is tested first because -1 would convert to the largest unsigned value and pass as
    // a 64-bit result.
    if (*integer < 0 || static_cast<std::uint64_t>(*integer) > max) {
      return numberDoesNotFit(decoder, typeName);
    }
    return static_cast<std::uint64_t>(*integer);
  }
  if (auto real = value.doubleValue()) {
    // For the 64-bit maximum the conversion already rounds up to 2^64 and adding 1.0 changes
    // nothing, so the excluded bound is still right.
    const double upper = static_cast<double>(max) + 1.0;
    if (std::trunc(*real) != *real || *real < 0 || *real >= upper) {
      return numberDoesNotFit(decoder, typeName);
    }
    return static_cast<std::uint64_t>(*real);
  }
  return decoder.wrongKindError(typeName);
}

}  // namespace detail

// A value that already holds data returns before the strategy is looked at, so even a custom
// strategy does not see it.
Result<Data> DecodingTraits<Data>::decode(const Decoder& decoder) {
  if (const Data* data = decoder.value().dataValue()) return *data;
  const DataDecodingStrategy& strategy = decoder.options().dataDecodingStrategy;
  switch (strategy.kind()) {
    case DataDecodingStrategy::Kind::base64: {
      auto text = decoder.decode<std::string>();
      if (!text.ok()) return text.error();
      auto data = base64Decode(*text);
      if (!data) return decoder.dataCorruptedError("Encountered Data is not valid Base64.");
      return std::move(*data);
    }
    case DataDecodingStrategy::Kind::deferredToData: {
      auto bytes = decoder.unkeyed();
      if (!bytes.ok()) return bytes.error();
      Data out;
      out.reserve(bytes->count());
      // The first element that fails ends the whole decode, and the bytes gathered so far are
      // dropped.
      while (!bytes->isAtEnd()) {
        auto byte = bytes->decode<std::uint8_t>();
        if (!byte.ok()) return byte.error();
        out.push_back(*byte);
      }
      return out;
    }
    case DataDecodingStrategy::Kind::custom:
      return strategy.customDecode()(decoder);
  }
  return decoder.typeMismatchError("Data");
}

Result<Date> DecodingTraits<Date>::decode(const Decoder& decoder) {
  const DateDecodingStrategy& strategy = decoder.options().dateDecodingStrategy;
  // Comes before the check for a ready date, so a custom strategy also receives values that
  // already are dates.
  if (strategy.kind() == DateDecodingStrategy::Kind::custom)
    return strategy.customDecode()(decoder);
  if (auto date = decoder.value().dateValue()) return *date;
  switch (strategy.kind()) {
    case DateDecodingStrategy::Kind::deferredToDate: {
      auto seconds = decoder.decode<double>();
      if (!seconds.ok()) return seconds.error();
      return Date::fromReferenceDate(*seconds);
    }
    case DateDecodingStrategy::Kind::secondsSince1970: {
      auto seconds = decoder.decode<double>();
      if (!seconds.ok()) return seconds.error();
      return Date::fromSecondsSince1970(*seconds);
    }
    case DateDecodingStrategy::Kind::millisecondsSince1970: {
      auto milliseconds = decoder.decode<double>();
      if (!milliseconds.ok()) return milliseconds.error();
      // Dividing as a double keeps the fraction: 1500 becomes 1.5 seconds.
      return Date::fromSecondsSince1970(*milliseconds / 1000.0);
    }
    case DateDecodingStrategy::Kind::iso8601: {
      auto text = decoder.decode<std::string>();
      if (!text.ok()) return text.error();
      if (auto date = parseISO8601(*text)) return *date;
      return decoder.dataCorruptedError("Expected date string to be ISO8601-formatted.");
    }
    // Already handled before the switch; the case only completes the list of kinds.
    case DateDecodingStrategy::Kind::custom:
      break;
  }
  return decoder.typeMismatchError("Date");
}

// Returns the entries undecoded: the values inside keep their kinds, and no date or data strategy
// is applied to them.
Result<Dictionary> DecodingTraits<Dictionary>::decode(const Decoder& decoder) {
  if (const Dictionary* dictionary = decoder.value().dictionaryValue()) return *dictionary;
  return decoder.wrongKindError(kDictionaryTypeName);
}

}  // namespace nimbrel

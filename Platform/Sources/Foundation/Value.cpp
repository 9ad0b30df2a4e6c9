/*
 * Implements the ordered dictionary, the typed reads of a value and the text of a double. The
 * dictionary is a plain vector of entries searched from the front, so its order is part of its
 * identity and a change can move entries in memory. The typed reads test the variant's active
 * member and give nothing on a mismatch instead of converting; only numberValue() accepts two
 * kinds.
 */
#include "Foundation/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace nimbrel {

// Goes through set(), so a repeated key keeps its first position and takes its last value: a=1,
// b=2, a=3 becomes a=3, b=2.
Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  for (const auto& entry : entries) set(entry.first, entry.second);
}

const Value* Dictionary::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

// The pointer leads into the vector, so an append or erase can leave it dangling.
Value* Dictionary::find(std::string_view key) {
  for (auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void Dictionary::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// If the key did exist, find() would keep returning the older entry and erase() would remove only
// that one.
void Dictionary::appendUnchecked(std::string key, Value value) {
  entries_.emplace_back(std::move(key), std::move(value));
}

// Builds the string and the null value inside the vector, with no temporary entry to move.
Value& Dictionary::appendNull(std::string_view key) {
  return entries_
      .emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple())
      .second;
}

bool Dictionary::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// Compares entry by entry, so equal contents in a different order are unequal.
bool Dictionary::operator==(const Dictionary& other) const { return entries_ == other.entries_; }

std::optional<bool> Value::boolValue() const {
  if (const bool* value = std::get_if<bool>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<std::int64_t> Value::integerValue() const {
  if (const auto* value = std::get_if<std::int64_t>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<double> Value::doubleValue() const {
  if (const auto* value = std::get_if<double>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<double> Value::numberValue() const {
  if (const auto* value = std::get_if<double>(&storage_)) return *value;
  // Integers beyond 2^53 in magnitude may round, as a double holds 53 significant bits.
  if (const auto* value = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*value);
  return std::nullopt;
}

std::optional<Date> Value::dateValue() const {
  if (const auto* value = std::get_if<Date>(&storage_)) return *value;
  return std::nullopt;
}

// A key that is present with a null value gives a pointer to that value, not a null pointer.
const Value* Value::find(std::string_view key) const {
  const Dictionary* dictionary = dictionaryValue();
  return dictionary != nullptr ? dictionary->find(key) : nullptr;
}

std::string_view Value::kindName(Kind kind) {
  switch (kind) {
    case Kind::null:
      return "Null";
    case Kind::boolean:
      return "Bool";
    case Kind::integer:
      return "Int";
    case Kind::real:
      return "Double";
    case Kind::string:
      return "String";
    case Kind::data:
      return "Data";
    case Kind::date:
      return "Date";
    case Kind::array:
      return "Array<Any>";
    case Kind::dictionary:
      return "Dictionary<String, Any>";
  }
  return "Any";
}

std::string doubleDescription(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Zero equals negative zero, so only the sign bit tells them apart.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form, then laid out by magnitude.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string scientific(buffer, end);
  const auto ePos = scientific.find('e');
  // The exponent keeps its sign in the text, and stoi reads both "+20" and "-05".
  const int exponent = std::stoi(scientific.substr(ePos + 1));
  const double magnitude = std::fabs(value);

  // 0.0001 is still laid out in full, while 0.00001 becomes "1e-05" and 1e16 becomes "1e+16".
  if (magnitude < 1e-4 || magnitude >= 1e16) {
    std::string mantissa = scientific.substr(0, ePos);
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    return mantissa + exponentText;
  }
  auto [fixedEnd, fixedEc] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string fixed(buffer, fixedEnd);
  // 3.0 comes out of to_chars as "3"; the suffix keeps it distinct from the integer 3.
  if (fixed.find('.') == std::string::npos) fixed += ".0";
  return fixed;
}

}  // namespace nimbrel

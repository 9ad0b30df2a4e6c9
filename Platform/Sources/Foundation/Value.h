#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Foundation/Date.h"

namespace nimbrel {

class Value;

// Raw bytes.
using Data = std::vector<std::uint8_t>;

// A string-keyed dictionary that keeps its insertion order. Lookups are
// linear, which beats hashing for the small dictionaries that cross the link;
// `set` of an existing key replaces the value in place.
class Dictionary {
 public:
  using Entry = std::pair<std::string, Value>;
  using const_iterator = std::vector<Entry>::const_iterator;
  using iterator = std::vector<Entry>::iterator;

  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries);

  std::size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();
  const std::vector<Entry>& entries() const;

  // The value under `key`, or null when absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const;

  // Replaces the value of an existing key in place, else appends.
  void set(std::string key, Value value);
  // Appends without looking for an existing key; the caller guarantees the
  // key is new (parsers that check duplicates themselves).
  void appendUnchecked(std::string key, Value value);
  // Appends `key` with a null value and gives that value to fill in; the
  // caller guarantees the key is new. Valid until the next change.
  Value& appendNull(std::string_view key);
  // Removes `key`; false when it was absent.
  bool erase(std::string_view key);
  void reserve(std::size_t count);

  bool operator==(const Dictionary& other) const;

  // The same text as `Value(dictionary).description()`, without copying the
  // dictionary into a value first.
  std::string description() const;

 private:
  std::vector<Entry> entries_;
};

// A property-list value: null, bool, integer, double, string, data, date,
// array or dictionary. What crosses the link and the JavaScript boundary and
// what JSON reads into. Integers, doubles and booleans are distinct kinds:
// an integer 1 is never equal to true or to the double 1.0.
class Value {
 public:
  enum class Kind { null, boolean, integer, real, string, data, date, array, dictionary };
  using Array = std::vector<Value>;

  Value() = default;
  Value(std::nullptr_t) {}                // NOLINT
  Value(bool value) : storage_(value) {}  // NOLINT
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
      Value(I value)
      : storage_(static_cast<std::int64_t>(value)) {}              // NOLINT
  Value(double value) : storage_(value) {}                         // NOLINT
  Value(std::string value) : storage_(std::move(value)) {}         // NOLINT
  Value(std::string_view value) : storage_(std::string(value)) {}  // NOLINT
  Value(const char* value) : storage_(std::string(value)) {}       // NOLINT
  Value(Data value) : storage_(std::move(value)) {}                // NOLINT
  Value(Date value) : storage_(value) {}                           // NOLINT
  Value(Array value) : storage_(std::move(value)) {}               // NOLINT
  Value(Dictionary value) : storage_(std::move(value)) {}          // NOLINT

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isNull() const { return kind() == Kind::null; }

  // Typed reads: the value when it has exactly that kind, else nothing.
  std::optional<bool> boolValue() const;
  std::optional<std::int64_t> integerValue() const;
  // The double of a `real`; integers are not converted.
  std::optional<double> doubleValue() const;
  // Any number (integer or real) as a double.
  std::optional<double> numberValue() const;
  const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
  const Data* dataValue() const { return std::get_if<Data>(&storage_); }
  std::optional<Date> dateValue() const;
  const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
  Array* arrayValue() { return std::get_if<Array>(&storage_); }
  const Dictionary* dictionaryValue() const { return std::get_if<Dictionary>(&storage_); }
  Dictionary* dictionaryValue() { return std::get_if<Dictionary>(&storage_); }

  // The entry `key` of a dictionary; null for other kinds or a missing key.
  const Value* find(std::string_view key) const;

  // The textual form used in logs: strings bare at the top level, quoted
  // inside collections; `["count": 3]`, `[:]`, `[1, "a"]`, `<null>`.
  std::string description() const;
  // Like `description()`, but a top-level string is quoted and escaped too.
  std::string debugDescription() const;

  bool operator==(const Value& other) const = default;

  // The kind's name as type-mismatch messages print it ("String", "Int", ...).
  static std::string_view kindName(Kind kind);

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Date, Array,
               Dictionary>
      storage_;
};

// Dictionary's inline members need the complete Value (clang instantiates
// the vector's members eagerly), so they are defined here.
inline std::size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }
inline Dictionary::const_iterator Dictionary::begin() const { return entries_.begin(); }
inline Dictionary::const_iterator Dictionary::end() const { return entries_.end(); }
inline Dictionary::iterator Dictionary::begin() { return entries_.begin(); }
inline Dictionary::iterator Dictionary::end() { return entries_.end(); }
inline const std::vector<Dictionary::Entry>& Dictionary::entries() const { return entries_; }
inline bool Dictionary::contains(std::string_view key) const { return find(key) != nullptr; }
inline void Dictionary::reserve(std::size_t count) { entries_.reserve(count); }

// The same text as `Value(array).description()`, without copying the array
// into a value first.
std::string arrayDescription(const Value::Array& array);

// Shortest decimal text that reads back as the same double, printed the way
// the log text shows numbers: "3.0", "0.1", "1e+20", "nan", "inf".
std::string doubleDescription(double value);

}  // namespace nimbrel

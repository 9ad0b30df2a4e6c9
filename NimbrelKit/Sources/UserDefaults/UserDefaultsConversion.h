#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Foundation/Date.h"
#include "Foundation/Value.h"

namespace nimbrel {

// How a C++ type is kept in the defaults store: `toStored` makes the stored
// value, `fromStored` reads one back or gives nothing when the stored value
// is of another kind. Kinds stay apart: a stored integer never reads as a
// boolean (nor a boolean as an integer), and a string never reads as a
// number. The one widening is a stored integer read as a double. An integer
// type reads only values within its range.
template <class T>
struct UserDefaultsConversion;

template <class T>
concept UserDefaultsStorable = requires(const T& value, const Value& stored) {
  { UserDefaultsConversion<T>::toStored(value) } -> std::same_as<Value>;
  { UserDefaultsConversion<T>::fromStored(stored) } -> std::same_as<std::optional<T>>;
};

template <>
struct UserDefaultsConversion<bool> {
  static Value toStored(bool value) { return Value(value); }
  static std::optional<bool> fromStored(const Value& stored) { return stored.boolValue(); }
};

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool> &&
         !std::is_same_v<I, char>) struct UserDefaultsConversion<I> {
  static Value toStored(I value) {
    if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
      // The store holds signed 64-bit integers; larger values keep their
      // magnitude as a double rather than wrapping around.
      if (!std::in_range<std::int64_t>(value)) return Value(static_cast<double>(value));
    }
    return Value(static_cast<std::int64_t>(value));
  }
  static std::optional<I> fromStored(const Value& stored) {
    const std::optional<std::int64_t> number = stored.integerValue();
    if (!number || !std::in_range<I>(*number)) return std::nullopt;
    return static_cast<I>(*number);
  }
};

template <class F>
requires std::is_floating_point_v<F>
struct UserDefaultsConversion<F> {
  static Value toStored(F value) { return Value(static_cast<double>(value)); }
  static std::optional<F> fromStored(const Value& stored) {
    const std::optional<double> number = stored.numberValue();
    if (!number) return std::nullopt;
    return static_cast<F>(*number);
  }
};

template <>
struct UserDefaultsConversion<std::string> {
  static Value toStored(const std::string& value) { return Value(value); }
  static std::optional<std::string> fromStored(const Value& stored) {
    if (const std::string* text = stored.stringValue()) return *text;
    return std::nullopt;
  }
};

template <>
struct UserDefaultsConversion<Data> {
  static Value toStored(const Data& value) { return Value(value); }
  static std::optional<Data> fromStored(const Value& stored) {
    if (const Data* bytes = stored.dataValue()) return *bytes;
    return std::nullopt;
  }
};

template <>
struct UserDefaultsConversion<Date> {
  static Value toStored(const Date& value) { return Value(value); }
  static std::optional<Date> fromStored(const Value& stored) { return stored.dateValue(); }
};

template <>
struct UserDefaultsConversion<Dictionary> {
  static Value toStored(const Dictionary& value) { return Value(value); }
  static std::optional<Dictionary> fromStored(const Value& stored) {
    if (const Dictionary* dictionary = stored.dictionaryValue()) return *dictionary;
    return std::nullopt;
  }
};

// Any stored value as it is.
template <>
struct UserDefaultsConversion<Value> {
  static Value toStored(const Value& value) { return value; }
  static std::optional<Value> fromStored(const Value& stored) { return stored; }
};

// An array whose every element converts; one that does not makes the whole
// array unreadable.
template <UserDefaultsStorable E>
struct UserDefaultsConversion<std::vector<E>> {
  static Value toStored(const std::vector<E>& value) {
    Value::Array array;
    array.reserve(value.size());
    for (const E& element : value) array.push_back(UserDefaultsConversion<E>::toStored(element));
    return Value(std::move(array));
  }
  static std::optional<std::vector<E>> fromStored(const Value& stored) {
    const Value::Array* array = stored.arrayValue();
    if (array == nullptr) return std::nullopt;
    std::vector<E> result;
    result.reserve(array->size());
    for (const Value& element : *array) {
      auto converted = UserDefaultsConversion<E>::fromStored(element);
      if (!converted) return std::nullopt;
      result.push_back(std::move(*converted));
    }
    return result;
  }
};

template <UserDefaultsStorable E>
struct UserDefaultsConversion<std::map<std::string, E>> {
  static Value toStored(const std::map<std::string, E>& value) {
    Dictionary dictionary;
    for (const auto& [key, element] : value) {
      dictionary.appendUnchecked(key, UserDefaultsConversion<E>::toStored(element));
    }
    return Value(std::move(dictionary));
  }
  static std::optional<std::map<std::string, E>> fromStored(const Value& stored) {
    const Dictionary* dictionary = stored.dictionaryValue();
    if (dictionary == nullptr) return std::nullopt;
    std::map<std::string, E> result;
    for (const auto& [key, element] : *dictionary) {
      auto converted = UserDefaultsConversion<E>::fromStored(element);
      if (!converted) return std::nullopt;
      result.emplace(key, std::move(*converted));
    }
    return result;
  }
};

// Whether a setting's type is an optional, and the type inside it.
template <class T>
struct OptionalTraits {
  static constexpr bool isOptional = false;
  using Wrapped = T;
};
template <class T>
struct OptionalTraits<std::optional<T>> {
  static constexpr bool isOptional = true;
  using Wrapped = T;
};

}  // namespace nimbrel

#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

// Operations on collections and sequences. Pure functions of their
// arguments (except `setEach`, which writes through its elements), safe from
// any thread the arguments may be used on.
namespace nimbrel {

// The collection as pretty-printed JSON: one member or element per line,
// nested levels indented, "/" unescaped, keys in the dictionary's own order.
// When the value cannot be written as JSON (a NaN or infinite number, text
// that is not UTF-8), prints "json serialization error: <description>" on
// standard output and returns "{}".
std::string prettyJSONString(const Value::Array& array);
std::string prettyJSONString(const Dictionary& dictionary);

// The element at `index`, or nothing when the index is negative or not less
// than the size. (The guarded form of subscripting.)
template <class Collection>
auto subscriptSafe(const Collection& collection, std::ptrdiff_t index)
    -> std::optional<std::ranges::range_value_t<Collection>> {
  if (index < 0 || static_cast<std::size_t>(index) >= std::ranges::size(collection)) {
    return std::nullopt;
  }
  return *std::next(std::ranges::begin(collection), index);
}

// The elements in order, each kept only at its first occurrence.
template <class T, class Hash = std::hash<T>>
std::vector<T> removingDuplicates(const std::vector<T>& elements) {
  std::unordered_set<T, Hash> seen;
  std::vector<T> unique;
  for (const T& element : elements) {
    if (seen.insert(element).second) unique.push_back(element);
  }
  return unique;
}

// The present values of a range of optionals, in order.
template <std::ranges::input_range Range>
auto compact(const Range& optionals) {
  using Optional = std::ranges::range_value_t<Range>;
  std::vector<typename Optional::value_type> values;
  for (const auto& optional : optionals) {
    if (optional) values.push_back(*optional);
  }
  return values;
}

// Sets `member` of every element to `value`. Elements may be the objects
// themselves or point to them (raw or smart pointers).
template <class Range, class Object, class Field, class V>
void setEach(Range& elements, Field Object::*member, const V& value) {
  for (auto& element : elements) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(element)>, Object>) {
      element.*member = value;
    } else {
      (*element).*member = value;
    }
  }
}

namespace detail {
// Carries an ordering's failure out of std::stable_sort.
struct SortFailure {
  Error error;
};
}  // namespace detail

// The elements sorted (stably) by the value `key` gives for each (a member
// pointer or any callable), ordered by `areInIncreasingOrder`. When the
// ordering returns Result<bool>, its first failure ends the sort and is
// returned; when it returns bool, the sorted elements are returned directly.
template <std::ranges::input_range Range, class Key, class Ordering>
requires std::invocable < Ordering, std::invoke_result_t < Key,
    const std::ranges::range_value_t<Range>
& >, std::invoke_result_t < Key,
    const std::ranges::range_value_t<Range>& >>
        auto sorted(const Range& elements, Key key, Ordering areInIncreasingOrder) {
  using Element = std::ranges::range_value_t<Range>;
  std::vector<Element> result(std::ranges::begin(elements), std::ranges::end(elements));
  const auto keyOf = [&key](const Element& element) -> decltype(auto) {
    return std::invoke(key, element);
  };
  using Answer = std::invoke_result_t<Ordering, decltype(keyOf(result.front())),
                                      decltype(keyOf(result.front()))>;
  if constexpr (std::is_same_v<Answer, Result<bool>>) {
    // The failure leaves the sort by exception, the only way out of
    // std::stable_sort; it never leaves this function.
    try {
      std::stable_sort(result.begin(), result.end(), [&](const Element& a, const Element& b) {
        Result<bool> answer = areInIncreasingOrder(keyOf(a), keyOf(b));
        if (!answer.ok()) throw detail::SortFailure{answer.error()};
        return *answer;
      });
    } catch (detail::SortFailure& failure) {
      return Result<std::vector<Element>>(std::move(failure.error));
    }
    return Result<std::vector<Element>>(std::move(result));
  } else {
    std::stable_sort(result.begin(), result.end(), [&](const Element& a, const Element& b) {
      return static_cast<bool>(areInIncreasingOrder(keyOf(a), keyOf(b)));
    });
    return result;
  }
}

// The elements sorted (stably) by the value `key` gives for each: ascending
// by "<" when `ascending`, else descending by ">".
template <std::ranges::input_range Range, class Key>
auto sorted(const Range& elements, Key key, bool ascending) {
  using KeyValue =
      std::remove_cvref_t<std::invoke_result_t<Key, const std::ranges::range_value_t<Range>&>>;
  if (ascending) {
    return sorted(elements, key, [](const KeyValue& a, const KeyValue& b) { return a < b; });
  }
  return sorted(elements, key, [](const KeyValue& a, const KeyValue& b) { return a > b; });
}

}  // namespace nimbrel

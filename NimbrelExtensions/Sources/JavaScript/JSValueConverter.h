#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel::js_detail {

class EngineCore;

// Converts between JavaScript values and property-list values, inside an
// entry of the engine whose intrinsics it uses. One converter per conversion
// (it keeps the path of objects being converted); not thread-safe.
//
// JavaScript to native:
// - undefined and null give null; booleans and strings their kind; a Symbol
//   gives null;
// - a number that is integral with |n| <= 2^53 gives an integer (so -0 gives
//   0), any other number a double (also NaN and the infinities);
// - a BigInt gives an integer when it fits 64 bits, else the nearest double;
// - a Date gives a date (an invalid date gives null);
// - a Uint8Array, Uint8ClampedArray or ArrayBuffer gives data; other typed
//   arrays and arrays give arrays, holes and undefined elements as null;
// - any other object (plain objects, class instances, functions, errors)
//   gives a dictionary of its own enumerable string-keyed properties in the
//   language's key order (integer-like keys ascending, then insertion order).
// A getter that throws reports the exception and gives null for that
// property. An object shared between two branches is converted in each.
//
// Nothing is dropped silently: the conversion fails as a whole, with a
// NimbrelError naming the limit, for an object met again inside itself (a
// cycle), anything nested deeper than `kMaximumDepth` containers, and a
// value over the engine's `JSLimits::conversionValueLimit` or
// `conversionByteLimit`. Both limits are checked before anything is copied
// (an array by its length, holes included; a string by its length), so a
// sparse array of length 2^32-1 is refused without being walked.
//
// Native to JavaScript: null gives null, integers and doubles numbers, dates
// Date objects, data a fresh Uint8Array, arrays arrays, dictionaries plain
// objects with the entries as own enumerable properties in order (a
// "__proto__" key becomes an ordinary property, never the prototype).
class ValueConverter {
 public:
  static constexpr std::size_t kMaximumDepth = 256;

  ValueConverter(JSContextRef context, const EngineCore& core) : context_(context), core_(core) {}

  Result<Value> toValue(JSValueRef value);
  JSValueRef toJS(const Value& value);

  // JavaScript's string conversion (`String(value)`); nothing when it
  // throws, after reporting the exception.
  std::optional<std::string> toString(JSValueRef value);
  // The dictionary of an object that `toValue` turns into a dictionary;
  // an empty one for anything else. Fails as `toValue` does.
  Result<Dictionary> toDictionary(JSValueRef value);

 private:
  Value convert(JSValueRef value);
  Value convertObject(JSObjectRef object);
  Value convertArray(JSObjectRef object);
  Dictionary convertDictionary(JSObjectRef object);
  // False, after recording the failure, when `object` cannot be entered
  // (cycle, depth).
  bool enter(JSObjectRef object);
  void leave() { path_.pop_back(); }
  // Counts `values` values and `bytes` bytes against the limits; false,
  // after recording the failure, when they pass one.
  bool take(std::uint64_t values, std::uint64_t bytes);
  // Whether `values` more values would fit (recording the failure when
  // not), without counting them.
  bool fits(std::uint64_t values);
  void fail(std::string message);
  // The UTF-8 text of `string`, counted against the byte limit; nothing
  // (after recording the failure) when it passes it.
  std::optional<std::string> takeString(JSStringRef string);

  JSValueRef make(const Value& value, std::size_t depth);
  void setProperty(JSObjectRef object, const std::string& key, JSValueRef value);

  JSContextRef context_;
  const EngineCore& core_;
  std::vector<JSObjectRef> path_;
  std::uint64_t values_ = 0;
  std::uint64_t bytes_ = 0;
  // The first failure of the running conversion; once set, the rest of the
  // value is skipped.
  std::optional<Error> failure_;
  // Whether Object.prototype has no enumerable properties; asked once.
  std::optional<bool> objectPrototypeIsClean_;
};

// True for undefined and null.
inline bool isNullish(JSContextRef context, JSValueRef value) {
  return value == nullptr || JSValueIsUndefined(context, value) || JSValueIsNull(context, value);
}

}  // namespace nimbrel::js_detail

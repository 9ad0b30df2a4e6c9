/*
 * Converts values between JavaScript and native `Value`, trying the JSON route of JSPlainData
 * first in both directions and walking the value piece by piece when that route declines. On the
 * way in, `convert` dispatches on the type and recurses through `convertObject`, `convertArray`
 * and `convertDictionary`, which share the path of open containers, the running counts and the
 * first failure. `toValue` resets that state before each walk; once a failure is set, the helpers
 * return null placeholders, the loops stop, and `toValue` drops the partial result for the error.
 * On the way out, `make` recurses with an explicit depth and uses none of that state.
 */
#include "JavaScript/JSValueConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "Errors/NimbrelError.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "JavaScript/JSEngineCore.h"
#include "JavaScript/JSExceptionReporting.h"
#include "JavaScript/JSPlainData.h"
#include "JavaScript/JSString.h"

namespace nimbrel::js_detail {
namespace {
constinit ExtensionsFileLogger logger;

// Up to this magnitude a double holds each integer exactly. JSPlainData.cpp uses the same bound,
// so a number gets the same kind on either route.
constexpr double kMaximumSafeInteger = 9007199254740992.0;  // 2^53

// Integral doubles become integers: 3.0 gives integer 3, -0.0 gives integer 0, and 2^53 still
// counts. 3.5, 2^53 + 2, NaN and the infinities stay real.
Value numberValue(double number) {
  // The range test also keeps the cast below defined, since converting a double that does not fit
  // an int64 is undefined behaviour.
  if (std::isfinite(number) && std::trunc(number) == number &&
      std::fabs(number) <= kMaximumSafeInteger) {
    return Value(static_cast<std::int64_t>(number));
  }
  return Value(number);
}

}  // namespace

Result<Value> ValueConverter::toValue(JSValueRef value) {
  // An empty result here is not an error: it covers primitives as well as values JSON cannot
  // carry, and the walk below decides what they become.
  if (std::optional<Value> plain = plainValue(context_, core_, value)) return std::move(*plain);
  path_.clear();
  values_ = 0;
  bytes_ = 0;
  failure_.reset();
  Value converted = convert(value);
  // The exchange leaves `failure_` empty again, so the converter holds no stale error after
  // reporting it.
  if (failure_) return *std::exchange(failure_, std::nullopt);
  return converted;
}

JSValueRef ValueConverter::toJS(const Value& value) {
  // Null means declined. Scalars take the second road each time, because `plainJSValue` accepts
  // only arrays and dictionaries.
  if (const JSValueRef plain = plainJSValue(context_, value)) return plain;
  return make(value, 0);
}

// Follows JavaScript's own string conversion, so an object's `toString` may run and throw, and a
// symbol throws. The exception is reported here and the caller just gets nothing.
std::optional<std::string> ValueConverter::toString(JSValueRef value) {
  JSValueRef exception = nullptr;
  JSStringRef string = JSValueToStringCopy(context_, value, &exception);
  if (string == nullptr || exception != nullptr) {
    if (string != nullptr) JSStringRelease(string);
    reportException(context_, exception);
    return std::nullopt;
  }
  return toUTF8(JSString::adopt(string).get());
}

// A value that converts to something other than a dictionary, such as null or a number, gives an
// empty dictionary. Errors come only from a conversion that was refused.
Result<Dictionary> ValueConverter::toDictionary(JSValueRef value) {
  Result<Value> converted = toValue(value);
  if (!converted) return converted.error();
  if (Dictionary* dictionary = converted->dictionaryValue()) return std::move(*dictionary);
  return Dictionary{};
}

// The first failure wins: later ones met while the recursion unwinds would hide the cause.
void ValueConverter::fail(std::string message) {
  if (!failure_) failure_ = NimbrelError(std::move(message));
}

// Charges values and bytes against the limits, both or neither. Comparing with the room left,
// rather than adding first, avoids overflow: with a limit of 10 and 8 used, the room is 2, so 3 is
// refused. The `min` keeps that subtraction from wrapping below zero.
bool ValueConverter::take(std::uint64_t values, std::uint64_t bytes) {
  if (failure_) return false;
  const JSLimits& limits = core_.limits;
  if (values >
      limits.conversionValueLimit - std::min<std::uint64_t>(values_, limits.conversionValueLimit)) {
    fail("JavaScript value has more than the limit of " +
         std::to_string(limits.conversionValueLimit) + " elements (" +
         std::to_string(values_ + values) + " or more)");
    return false;
  }
  if (bytes >
      limits.conversionByteLimit - std::min<std::uint64_t>(bytes_, limits.conversionByteLimit)) {
    fail("JavaScript value is larger than the limit of " +
         std::to_string(limits.conversionByteLimit) + " bytes (" + std::to_string(bytes_ + bytes) +
         " or more)");
    return false;
  }
  values_ += values;
  bytes_ += bytes;
  return true;
}

// Asks whether this many values would fit without keeping the charge. The elements are charged one
// at a time by `convert`, so leaving the charge in would count an array of 3 as 6.
bool ValueConverter::fits(std::uint64_t values) {
  if (take(values, 0)) {
    values_ -= values;
    return true;
  }
  return false;
}

std::optional<std::string> ValueConverter::takeString(JSStringRef string) {
  // A UTF-16 unit takes at least one byte in UTF-8, so the length bounds
  // the copy from below before it is made.
  if (!take(0, JSStringGetLength(string))) return std::nullopt;
  std::string text = toUTF8(string);
  const std::uint64_t length = JSStringGetLength(string);
  // Charges what the first step could not know. The euro sign is one UTF-16 unit but three UTF-8
  // bytes, so it pays 1 before the copy and 2 here.
  if (text.size() > length && !take(0, text.size() - length)) return std::nullopt;
  return text;
}

// Each value costs one unit and one byte before its content. A null result is ambiguous, either a
// real null or a refusal, so the callers' loops look at `failure_` to tell them apart.
Value ValueConverter::convert(JSValueRef value) {
  if (!take(1, 1)) return Value();
  switch (JSValueGetType(context_, value)) {
    case kJSTypeBoolean:
      return Value(JSValueToBoolean(context_, value));
    case kJSTypeNumber:
      return numberValue(JSValueToNumber(context_, value, nullptr));
    case kJSTypeString: {
      const JSString string = JSString::adopt(JSValueToStringCopy(context_, value, nullptr));
      std::optional<std::string> text = takeString(string.get());
      return text ? Value(std::move(*text)) : Value();
    }
    case kJSTypeBigInt: {
      JSValueRef exception = nullptr;
      const std::int64_t integer = JSValueToInt64(context_, value, &exception);
      // The conversion to int64 truncates, so comparing back shows whether the value survived:
      // 2^64 + 5 would come out as 5 and is rejected. A BigInt that fits stays an exact integer
      // even above 2^53, unlike a number.
      if (exception == nullptr &&
          JSValueCompareInt64(context_, value, integer, &exception) == kJSRelationConditionEqual) {
        return Value(integer);
      }
      // Too large for int64: the decimal digits are read as a double, which keeps the magnitude
      // but rounds the low digits.
      const JSString digits = JSString::adopt(JSValueToStringCopy(context_, value, nullptr));
      return Value(std::strtod(toUTF8(digits.get()).c_str(), nullptr));
    }
    case kJSTypeObject:
      return convertObject(const_cast<JSObjectRef>(value));
    // Undefined and symbols become null rather than vanishing, so array positions and dictionary
    // keys are kept.
    case kJSTypeUndefined:
    case kJSTypeNull:
    case kJSTypeSymbol:
    default:
      return Value();
  }
}

// Opens a container. `path_` holds only the containers around the current value, so an object used
// twice side by side is converted twice, while one found inside itself is refused. Call `leave`
// only after this returned true, as a refusal pushes nothing.
bool ValueConverter::enter(JSObjectRef object) {
  if (failure_) return false;
  if (std::find(path_.begin(), path_.end(), object) != path_.end()) {
    fail("JavaScript value contains itself (a cycle)");
    return false;
  }
  if (path_.size() >= kMaximumDepth) {
    fail("JavaScript value is nested deeper than the limit of " + std::to_string(kMaximumDepth) +
         " levels");
    return false;
  }
  path_.push_back(object);
  return true;
}

// Dates and binary data are tested before the general cases, since they are objects too and would
// otherwise be walked as dictionaries of their properties.
Value ValueConverter::convertObject(JSObjectRef object) {
  if (JSValueIsDate(context_, object)) {
    JSValueRef exception = nullptr;
    const double milliseconds = JSValueToNumber(context_, object, &exception);
    if (exception != nullptr) {
      reportException(context_, exception);
      return Value();
    }
    // An invalid Date has NaN as its time and becomes null.
    if (!std::isfinite(milliseconds)) return Value();
    return Value(Date::fromSecondsSince1970(milliseconds / 1000.0));
  }
  switch (JSValueGetTypedArrayType(context_, object, nullptr)) {
    case kJSTypedArrayTypeNone:
      break;
    case kJSTypedArrayTypeUint8Array:
    case kJSTypedArrayTypeUint8ClampedArray: {
      // The pointer is the start of the whole buffer, not of this view.
      const auto* buffer = static_cast<const std::uint8_t*>(
          JSObjectGetTypedArrayBytesPtr(context_, object, nullptr));
      // Must come before the offset is added, as there is no buffer to point into.
      if (buffer == nullptr) return Value(Data());
      const std::uint8_t* bytes =
          buffer + JSObjectGetTypedArrayByteOffset(context_, object, nullptr);
      // Offset and length together select the view: one starting at byte 4 with length 2 copies
      // bytes 4 and 5 only.
      const std::size_t length = JSObjectGetTypedArrayByteLength(context_, object, nullptr);
      if (!take(0, length)) return Value();
      return Value(Data(bytes, bytes + length));
    }
    case kJSTypedArrayTypeArrayBuffer: {
      const auto* bytes = static_cast<const std::uint8_t*>(
          JSObjectGetArrayBufferBytesPtr(context_, object, nullptr));
      const std::size_t length = JSObjectGetArrayBufferByteLength(context_, object, nullptr);
      if (!take(0, length)) return Value();
      return bytes != nullptr ? Value(Data(bytes, bytes + length)) : Value(Data());
    }
    default:
      // Typed arrays with other element types become arrays of numbers, element by element: a
      // Float64Array of 1.5 and 2 gives real 1.5 and integer 2.
      return convertArray(object);
  }
  if (JSValueIsArray(context_, object)) return convertArray(object);
  if (!enter(object)) return Value();
  Dictionary dictionary = convertDictionary(object);
  leave();
  return Value(std::move(dictionary));
}

// Walks the indexes from 0 up to the length. An element whose read throws is reported and becomes
// null in its place, so later elements keep their index.
Value ValueConverter::convertArray(JSObjectRef object) {
  if (!enter(object)) return Value();
  JSValueRef exception = nullptr;
  const JSValueRef lengthValue =
      JSObjectGetProperty(context_, object, core_.lengthName.get(), &exception);
  double length = exception == nullptr ? JSValueToNumber(context_, lengthValue, &exception) : 0;
  if (exception != nullptr) {
    reportException(context_, exception);
    length = 0;
  }
  // Written as a negation so that NaN is caught too; `length <= 0` would let it through to the
  // cast.
  if (!(length > 0)) length = 0;
  // Clamped to the largest 32-bit unsigned value, as a larger double would make the cast
  // undefined.
  const auto count = static_cast<unsigned>(std::min(length, 4294967295.0));
  // Every index counts, holes too: refused by its length before the walk.
  if (!fits(count)) {
    leave();
    return Value();
  }
  Value::Array array;
  // The reservation is capped because the length is only a claim: a sparse array may report a huge
  // one. Longer arrays grow as they are filled.
  array.reserve(std::min(count, 65536u));
  for (unsigned index = 0; index < count && !failure_; ++index) {
    exception = nullptr;
    const JSValueRef element = JSObjectGetPropertyAtIndex(context_, object, index, &exception);
    if (exception != nullptr) {
      reportException(context_, exception);
      array.emplace_back();
    } else {
      array.push_back(convert(element));
    }
  }
  leave();
  return Value(std::move(array));
}

// The caller has already entered `object` on the path and leaves it afterwards. A property whose
// getter throws is reported and kept with a null value.
Dictionary ValueConverter::convertDictionary(JSObjectRef object) {
  Dictionary dictionary;
  const auto addProperty = [&](JSStringRef name) {
    std::optional<std::string> key = takeString(name);
    // No key means a limit was hit and `failure_` is set, which ends the loops below.
    if (!key) return;
    JSValueRef exception = nullptr;
    const JSValueRef property = JSObjectGetProperty(context_, object, name, &exception);
    if (exception != nullptr) {
      reportException(context_, exception);
      dictionary.appendUnchecked(std::move(*key), Value());
    } else {
      dictionary.appendUnchecked(std::move(*key), convert(property));
    }
  };

  // The property-name list of the C API also holds inherited enumerable
  // names, so it serves only objects whose prototype chain adds none: those
  // made from literals (while nobody adds enumerable properties to
  // Object.prototype) and those without a prototype. Everything else asks
  // the original Object.keys.
  const JSValueRef prototype = JSObjectGetPrototype(context_, object);
  bool ownNamesOnly = JSValueIsNull(context_, prototype);
  if (!ownNamesOnly && prototype == core_.intrinsics.objectPrototype) {
    // Listed once and then remembered by this converter; `toValue` does not reset the answer.
    if (!objectPrototypeIsClean_) {
      JSPropertyNameArrayRef inherited =
          JSObjectCopyPropertyNames(context_, core_.intrinsics.objectPrototype);
      objectPrototypeIsClean_ = JSPropertyNameArrayGetCount(inherited) == 0;
      JSPropertyNameArrayRelease(inherited);
    }
    ownNamesOnly = *objectPrototypeIsClean_;
  }
  if (ownNamesOnly) {
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(context_, object);
    const std::size_t count = JSPropertyNameArrayGetCount(names);
    if (fits(count)) {
      dictionary.reserve(count);
      // The loop ends by its condition and not by a return, so the list of names is released after
      // a failure as well.
      for (std::size_t i = 0; i < count && !failure_; ++i)
        addProperty(JSPropertyNameArrayGetNameAtIndex(names, i));
    }
    JSPropertyNameArrayRelease(names);
    return dictionary;
  }

  JSValueRef exception = nullptr;
  const JSValueRef argument = object;
  // May run script, for example a proxy's trap. If it throws, the object converts to an empty
  // dictionary.
  const JSValueRef keys = JSObjectCallAsFunction(context_, core_.intrinsics.objectKeys, nullptr, 1,
                                                 &argument, &exception);
  if (exception != nullptr || keys == nullptr || !JSValueIsObject(context_, keys)) {
    reportException(context_, exception);
    return dictionary;
  }
  const auto keysObject = const_cast<JSObjectRef>(keys);
  // `Object.keys` returns a true array of strings, so reading its length and elements runs no
  // script and needs no exception check.
  const JSValueRef lengthValue =
      JSObjectGetProperty(context_, keysObject, core_.lengthName.get(), nullptr);
  const auto count = static_cast<unsigned>(JSValueToNumber(context_, lengthValue, nullptr));
  if (!fits(count)) return dictionary;
  dictionary.reserve(count);
  for (unsigned index = 0; index < count && !failure_; ++index) {
    const JSValueRef key = JSObjectGetPropertyAtIndex(context_, keysObject, index, nullptr);
    const JSString name = JSString::adopt(JSValueToStringCopy(context_, key, nullptr));
    addProperty(name.get());
  }
  return dictionary;
}

// Builds the JavaScript value recursively; `depth` is the number of containers around `value`.
// What cannot be made becomes null, so the rest of the value still gets through.
JSValueRef ValueConverter::make(const Value& value, std::size_t depth) {
  switch (value.kind()) {
    case Value::Kind::null:
      return JSValueMakeNull(context_);
    case Value::Kind::boolean:
      return JSValueMakeBoolean(context_, *value.boolValue());
    case Value::Kind::integer:
      // JavaScript numbers are doubles, so beyond 2^53 the integer is rounded: 2^53 + 1 arrives as
      // 2^53.
      return JSValueMakeNumber(context_, static_cast<double>(*value.integerValue()));
    case Value::Kind::real:
      return JSValueMakeNumber(context_, *value.doubleValue());
    case Value::Kind::string:
      return JSValueMakeString(context_, JSString(*value.stringValue()).get());
    case Value::Kind::data: {
      const Data& data = *value.dataValue();
      JSValueRef exception = nullptr;
      JSObjectRef array =
          JSObjectMakeTypedArray(context_, kJSTypedArrayTypeUint8Array, data.size(), &exception);
      if (array == nullptr || exception != nullptr) {
        reportException(context_, exception);
        return JSValueMakeNull(context_);
      }
      // Empty data is skipped because `memcpy` needs valid pointers even for a size of zero. The
      // array is new and starts at offset 0, so no view offset is added.
      if (!data.empty()) {
        std::memcpy(JSObjectGetTypedArrayBytesPtr(context_, array, nullptr), data.data(),
                    data.size());
      }
      return array;
    }
    case Value::Kind::date: {
      const JSValueRef milliseconds =
          JSValueMakeNumber(context_, value.dateValue()->secondsSince1970 * 1000.0);
      JSValueRef exception = nullptr;
      JSObjectRef date = JSObjectMakeDate(context_, 1, &milliseconds, &exception);
      if (date == nullptr || exception != nullptr) {
        reportException(context_, exception);
        return JSValueMakeNull(context_);
      }
      return date;
    }
    case Value::Kind::array:
    case Value::Kind::dictionary:
      break;
  }
  // Tested after the scalars, so a scalar inside the deepest allowed container still converts.
  // Only a container beyond the limit turns into null, whereas `toValue` refuses the whole value.
  if (depth >= kMaximumDepth) {
    logger->warning("Value nested too deeply for JavaScript, converted to null");
    return JSValueMakeNull(context_);
  }
  if (const Value::Array* elements = value.arrayValue()) {
    JSObjectRef array = JSObjectMakeArray(context_, 0, nullptr, nullptr);
    unsigned index = 0;
    for (const Value& element : *elements) {
      // Stored as soon as it is made: the collector does not scan native heap memory, so
      // unprotected values gathered in a vector could be collected.
      JSObjectSetPropertyAtIndex(context_, array, index++, make(element, depth + 1), nullptr);
    }
    return array;
  }
  JSObjectRef object = JSObjectMake(context_, nullptr, nullptr);
  for (const auto& [key, entry] : *value.dictionaryValue()) {
    setProperty(object, key, make(entry, depth + 1));
  }
  return object;
}

void ValueConverter::setProperty(JSObjectRef object, const std::string& key, JSValueRef value) {
  if (key != "__proto__") {
    JSObjectSetProperty(context_, object, JSString(key).get(), value, kJSPropertyAttributeNone,
                        nullptr);
    return;
  }
  // An assignment to "__proto__" would replace the object's prototype with
  // whatever the value holds; define an ordinary property as JSON.parse does.
  JSObjectRef descriptor = JSObjectMake(context_, nullptr, nullptr);
  JSObjectSetProperty(context_, descriptor, JSString("value").get(), value,
                      kJSPropertyAttributeNone, nullptr);
  // Flags left out of a descriptor default to false, which would make the property read-only,
  // fixed and invisible to `Object.keys`.
  for (const char* flag : {"writable", "enumerable", "configurable"}) {
    JSObjectSetProperty(context_, descriptor, JSString(flag).get(),
                        JSValueMakeBoolean(context_, true), kJSPropertyAttributeNone, nullptr);
  }
  const JSValueRef arguments[] = {object, JSValueMakeString(context_, JSString(key).get()),
                                  descriptor};
  JSValueRef exception = nullptr;
  JSObjectCallAsFunction(context_, core_.intrinsics.defineProperty, nullptr, 3, arguments,
                         &exception);
  if (exception != nullptr) reportException(context_, exception);
}

}  // namespace nimbrel::js_detail

/*
 * Converts values in both directions between JavaScript and the native Value type. Towards native,
 * convert picks a case by JavaScript type and recurses through convertObject, convertArray and
 * convertDictionary, while enter and leave keep path_ equal to the chain of objects being
 * converted. Towards JavaScript, make recurses with a depth counter instead. Reading members can
 * run script getters, so an exception there is reported and that member becomes null while the
 * rest goes on. Conversions use the context and the core's intrinsics, so they belong inside an
 * engine entry.
 */
#include "JavaScript/JSValueConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ExtensionsLogging/ExtensionsCategory.h"
#include "JavaScript/JSEngineCore.h"
#include "JavaScript/JSExceptionReporting.h"
#include "JavaScript/JSString.h"

namespace nimbrel::js_detail {
namespace {
constinit ExtensionsFileLogger logger;

constexpr double kMaximumSafeInteger = 9007199254740992.0;  // 2^53

// JavaScript has one number type, so whole values are told apart here: 3.0 becomes the integer 3,
// while 3.5 and 1e300 stay real. Up to 2^53 a double holds every whole number exactly, so the cast
// loses nothing but the sign of negative zero.
Value numberValue(double number) {
  if (std::isfinite(number) && std::trunc(number) == number &&
      std::fabs(number) <= kMaximumSafeInteger) {
    return Value(static_cast<std::int64_t>(number));
  }
  return Value(number);
}

std::string copyString(JSContextRef context, JSValueRef stringValue) {
  return toUTF8(JSString::adopt(JSValueToStringCopy(context, stringValue, nullptr)).get());
}

}  // namespace

Value ValueConverter::toValue(JSValueRef value) {
  // Each top-level conversion starts with no enclosing objects, so the depth limit counts from
  // this value.
  path_.clear();
  return convert(value);
}

JSValueRef ValueConverter::toJS(const Value& value) { return make(value, 0); }

// Unlike copyString, this takes values of any type, so the conversion can throw, as it does for a
// symbol. The exception is then reported and the caller gets nullopt.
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

// A value that converts to anything but a dictionary, such as an array or a number, gives an empty
// one.
Dictionary ValueConverter::toDictionary(JSValueRef value) {
  Value converted = toValue(value);
  if (Dictionary* dictionary = converted.dictionaryValue()) return std::move(*dictionary);
  return {};
}

Value ValueConverter::convert(JSValueRef value) {
  switch (JSValueGetType(context_, value)) {
    case kJSTypeBoolean:
      return Value(JSValueToBoolean(context_, value));
    case kJSTypeNumber:
      return numberValue(JSValueToNumber(context_, value, nullptr));
    case kJSTypeString:
      return Value(copyString(context_, value));
    case kJSTypeBigInt: {
      JSValueRef exception = nullptr;
      // The conversion keeps only the low 64 bits, so the comparison checks that nothing was lost.
      // For 2^64 + 5 it yields 5, which differs from the original, and the decimal text is parsed
      // as a double instead, giving about 1.8e19.
      const std::int64_t integer = JSValueToInt64(context_, value, &exception);
      if (exception == nullptr &&
          JSValueCompareInt64(context_, value, integer, &exception) == kJSRelationConditionEqual) {
        return Value(integer);
      }
      return Value(std::strtod(copyString(context_, value).c_str(), nullptr));
    }
    case kJSTypeObject:
      return convertObject(const_cast<JSObjectRef>(value));
    // Value has no counterpart for undefined or symbols, so they become null as well.
    case kJSTypeUndefined:
    case kJSTypeNull:
    case kJSTypeSymbol:
    default:
      return Value();
  }
}

// Guards the descent into an object; each true result must be paired with leave(), and a false one
// must not. Only enclosing objects are searched, by identity, so a shared object is no cycle: in
// [a, a] both elements convert in full, while an object holding itself gets null in that place.
bool ValueConverter::enter(JSObjectRef object) {
  if (std::find(path_.begin(), path_.end(), object) != path_.end()) {
    logger->warning("Cyclic JavaScript value converted to null");
    return false;
  }
  if (path_.size() >= kMaximumDepth) {
    logger->warning("JavaScript value nested too deeply, converted to null");
    return false;
  }
  path_.push_back(object);
  return true;
}

Value ValueConverter::convertObject(JSObjectRef object) {
  // Dates and binary data are objects too, so they are picked out before the general case, which
  // would turn them into dictionaries of their enumerable properties.
  if (JSValueIsDate(context_, object)) {
    JSValueRef exception = nullptr;
    const double milliseconds = JSValueToNumber(context_, object, &exception);
    if (exception != nullptr) {
      reportException(context_, exception);
      return Value();
    }
    // An invalid date has the time value NaN and becomes null.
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
      if (buffer == nullptr) return Value(Data());
      // For new Uint8Array(buffer, 4, 2) the offset is 4 and the length 2, so the result holds
      // bytes 4 and 5 of the buffer.
      const std::uint8_t* bytes =
          buffer + JSObjectGetTypedArrayByteOffset(context_, object, nullptr);
      return Value(Data(bytes, bytes + JSObjectGetTypedArrayByteLength(context_, object, nullptr)));
    }
    case kJSTypedArrayTypeArrayBuffer: {
      const auto* bytes = static_cast<const std::uint8_t*>(
          JSObjectGetArrayBufferBytesPtr(context_, object, nullptr));
      const std::size_t length = JSObjectGetArrayBufferByteLength(context_, object, nullptr);
      return bytes != nullptr ? Value(Data(bytes, bytes + length)) : Value(Data());
    }
    default:
      // Typed arrays with other element types, such as Float32Array, become arrays of numbers
      // rather than raw bytes.
      return convertArray(object);
  }
  if (JSValueIsArray(context_, object)) return convertArray(object);
  if (!enter(object)) return Value();
  Dictionary dictionary = convertDictionary(object);
  // Taking the object off the path lets a sibling refer to it again without being treated as a
  // cycle.
  leave();
  return Value(std::move(dictionary));
}

// Also serves typed arrays, so it relies only on a length property and indexed reads. If the
// length can't be read, the result is an empty array.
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
  // Written as a negation so that NaN, which fails every comparison, also becomes 0.
  if (!(length > 0)) length = 0;
  // The bound is the largest 32-bit unsigned value, which keeps the cast in range.
  const auto count = static_cast<unsigned>(std::min(length, 4294967295.0));
  Value::Array array;
  // The length of a sparse array says little about its contents, so the up-front reservation stops
  // at 65536 elements and the array grows from there as needed.
  array.reserve(std::min(count, 65536u));
  for (unsigned index = 0; index < count; ++index) {
    exception = nullptr;
    const JSValueRef element = JSObjectGetPropertyAtIndex(context_, object, index, &exception);
    if (exception != nullptr) {
      reportException(context_, exception);
      // A null fills the slot of an element whose getter threw, so later elements keep their
      // index.
      array.emplace_back();
    } else {
      array.push_back(convert(element));
    }
  }
  leave();
  return Value(std::move(array));
}

Dictionary ValueConverter::convertDictionary(JSObjectRef object) {
  Dictionary dictionary;
  // Shared by both ways of listing names below. A getter that throws leaves its key in the
  // dictionary with a null value.
  const auto addProperty = [&](JSStringRef name) {
    JSValueRef exception = nullptr;
    const JSValueRef property = JSObjectGetProperty(context_, object, name, &exception);
    if (exception != nullptr) {
      reportException(context_, exception);
      dictionary.appendUnchecked(toUTF8(name), Value());
    } else {
      dictionary.appendUnchecked(toUTF8(name), convert(property));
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
    // The scan of Object.prototype is remembered in this converter, so a tree of many literals
    // does not repeat it for each object.
    if (!objectPrototypeIsClean_) {
      JSPropertyNameArrayRef inherited =
          JSObjectCopyPropertyNames(context_, core_.intrinsics.objectPrototype);
      objectPrototypeIsClean_ = JSPropertyNameArrayGetCount(inherited) == 0;
      JSPropertyNameArrayRelease(inherited);
    }
    ownNamesOnly = *objectPrototypeIsClean_;
  }
  if (ownNamesOnly) {
    // The name list is a copy this code owns and must release after the loop.
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(context_, object);
    const std::size_t count = JSPropertyNameArrayGetCount(names);
    dictionary.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      addProperty(JSPropertyNameArrayGetNameAtIndex(names, i));
    JSPropertyNameArrayRelease(names);
    return dictionary;
  }

  JSValueRef exception = nullptr;
  const JSValueRef argument = object;
  // Object.keys leaves out inherited names: for an object with its own b whose prototype holds a,
  // only b is listed.
  const JSValueRef keys = JSObjectCallAsFunction(context_, core_.intrinsics.objectKeys, nullptr, 1,
                                                 &argument, &exception);
  // The call can throw, for instance from a proxy's trap; the object then becomes an empty
  // dictionary.
  if (exception != nullptr || keys == nullptr || !JSValueIsObject(context_, keys)) {
    reportException(context_, exception);
    return dictionary;
  }
  const auto keysObject = const_cast<JSObjectRef>(keys);
  // These reads ask for no exception because the length and the string elements are plain data of
  // the array Object.keys just built.
  const JSValueRef lengthValue =
      JSObjectGetProperty(context_, keysObject, core_.lengthName.get(), nullptr);
  const auto count = static_cast<unsigned>(JSValueToNumber(context_, lengthValue, nullptr));
  dictionary.reserve(count);
  for (unsigned index = 0; index < count; ++index) {
    const JSValueRef key = JSObjectGetPropertyAtIndex(context_, keysObject, index, nullptr);
    const JSString name = JSString::adopt(JSValueToStringCopy(context_, key, nullptr));
    addProperty(name.get());
  }
  return dictionary;
}

// Scalars, data and dates return from the switch; only arrays and dictionaries go on to the depth
// check and recurse with depth + 1.
JSValueRef ValueConverter::make(const Value& value, std::size_t depth) {
  switch (value.kind()) {
    case Value::Kind::null:
      return JSValueMakeNull(context_);
    case Value::Kind::boolean:
      return JSValueMakeBoolean(context_, *value.boolValue());
    case Value::Kind::integer:
      // JavaScript numbers are doubles, so integers beyond 2^53 are rounded: 9007199254740993
      // arrives as 9007199254740992.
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
      // An empty array may have no storage to point at, and memcpy needs valid pointers even for
      // zero bytes.
      if (!data.empty()) {
        std::memcpy(JSObjectGetTypedArrayBytesPtr(context_, array, nullptr), data.data(),
                    data.size());
      }
      return array;
    }
    case Value::Kind::date: {
      // JavaScript dates count milliseconds and the native date seconds, so 1.5 becomes 1500;
      // convertObject divides by the same factor.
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
  // The outermost container has depth 0, so exactly kMaximumDepth nested levels are built, the
  // same number enter() admits the other way. The check also bounds the recursion.
  if (depth >= kMaximumDepth) {
    logger->warning("Value nested too deeply for JavaScript, converted to null");
    return JSValueMakeNull(context_);
  }
  if (const Value::Array* elements = value.arrayValue()) {
    JSObjectRef array = JSObjectMakeArray(context_, 0, nullptr, nullptr);
    unsigned index = 0;
    for (const Value& element : *elements) {
      // Elements are set in order from index 0, so the array's length grows to match the source.
      JSObjectSetPropertyAtIndex(context_, array, index++, make(element, depth + 1), nullptr);
    }
    return array;
  }
  JSObjectRef object = JSObjectMake(context_, nullptr, nullptr);
  for (const auto& [key, entry] : *value.dictionaryValue()) {
    // Keys are arbitrary data, so they go through setProperty, which handles the one name that a
    // plain assignment would treat specially.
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
  // Object.defineProperty takes a missing flag as false, which would leave the property read-only,
  // hidden from enumeration and impossible to delete. Setting all three makes it behave like one
  // created by assignment.
  for (const char* flag : {"writable", "enumerable", "configurable"}) {
    JSObjectSetProperty(context_, descriptor, JSString(flag).get(),
                        JSValueMakeBoolean(context_, true), kJSPropertyAttributeNone, nullptr);
  }
  const JSValueRef arguments[] = {object, JSValueMakeString(context_, JSString(key).get()),
                                  descriptor};
  JSValueRef exception = nullptr;
  // Calls the function captured before any script ran, so a script that replaces
  // Object.defineProperty does not change the result.
  JSObjectCallAsFunction(context_, core_.intrinsics.defineProperty, nullptr, 3, arguments,
                         &exception);
  if (exception != nullptr) reportException(context_, exception);
}

}  // namespace nimbrel::js_detail

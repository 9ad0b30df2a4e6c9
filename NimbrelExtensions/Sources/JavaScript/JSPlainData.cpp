#include "JavaScript/JSPlainData.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "JSON/JSONParser.h"
#include "JSON/JSONWriter.h"
#include "JavaScript/JSEngineCore.h"
#include "JavaScript/JSString.h"
#include "JavaScript/JSValueConverter.h"

namespace nimbrel::js_detail {
namespace {

// Evaluated once per context before any other script, with the intrinsics
// it uses as arguments. The function it gives copies a value made of plain
// data into fresh arrays and null-prototype-free plain objects (each
// property read once, undefined and symbols as null) and gives the copy's
// JSON text, or undefined for anything else (see plainValue). The copy
// holds no getters and no toJSON, so serialising it reads nothing of the
// extension's again. Strings count their UTF-16 units, three bytes each at
// most in UTF-8, so the text's size is bounded before it is made.
constexpr const char* kPlainDataSource = R"JS((function (getPrototypeOf, isArray, keys,
    objectPrototype, arrayPrototype, hasOwn, stringify) {
  "use strict";
  const notPlain = {};
  return function (root, depthLimit, valueLimit, byteLimit) {
    if (hasOwn(objectPrototype, "toJSON") || hasOwn(arrayPrototype, "toJSON")) return undefined;
    let values = 0;
    let units = 0;
    const path = [];
    const copy = (value) => {
      values++;
      switch (typeof value) {
        case "string":
          units += value.length;
          return value;
        case "number":
          if (value - value !== 0) throw notPlain;
          return value;
        case "boolean":
          return value;
        case "undefined":
        case "symbol":
          return null;
        case "object":
          if (value === null) return null;
          break;
        default:
          throw notPlain;
      }
      if (path.length >= depthLimit) throw notPlain;
      for (let i = 0; i < path.length; i++) if (path[i] === value) throw notPlain;
      const prototype = getPrototypeOf(value);
      path.push(value);
      let result;
      if (isArray(value)) {
        if (prototype !== arrayPrototype) throw notPlain;
        const length = value.length;
        if (values + length > valueLimit) throw notPlain;
        result = [];
        for (let i = 0; i < length; i++) result.push(copy(value[i]));
      } else {
        if (prototype !== objectPrototype && prototype !== null) throw notPlain;
        const names = keys(value);
        if (values + names.length > valueLimit) throw notPlain;
        result = {};
        for (let i = 0; i < names.length; i++) {
          const name = names[i];
          if (name === "__proto__") throw notPlain;
          units += name.length;
          result[name] = copy(value[name]);
        }
      }
      path.pop();
      if (values > valueLimit || values + 3 * units > byteLimit) throw notPlain;
      return result;
    };
    try {
      return stringify(copy(root));
    } catch (error) {
      return undefined;
    }
  };
}))JS";

constexpr double kMaximumSafeInteger = 9007199254740992.0;  // 2^53

// JSON text keeps integers and doubles apart by their spelling; the
// converter by the number: integral within 2^53 is an integer.
void normaliseNumbers(Value& value) {
  if (value.kind() == Value::Kind::integer) {
    const std::int64_t integer = *value.integerValue();
    if (std::fabs(static_cast<double>(integer)) > kMaximumSafeInteger) {
      value = Value(static_cast<double>(integer));
    }
  } else if (value.kind() == Value::Kind::real) {
    const double real = *value.doubleValue();
    if (std::trunc(real) == real && std::fabs(real) <= kMaximumSafeInteger) {
      value = Value(static_cast<std::int64_t>(real));
    }
  } else if (Value::Array* array = value.arrayValue()) {
    for (Value& element : *array) normaliseNumbers(element);
  } else if (Dictionary* dictionary = value.dictionaryValue()) {
    for (auto& entry : *dictionary) normaliseNumbers(entry.second);
  }
}

// Whether JSON text carries `value` as `ValueConverter::toJS` makes it.
bool isPlain(const Value& value, std::size_t depth) {
  switch (value.kind()) {
    case Value::Kind::data:
    case Value::Kind::date:
      return false;
    case Value::Kind::real:
      return std::isfinite(*value.doubleValue());
    case Value::Kind::array:
      if (depth >= ValueConverter::kMaximumDepth) return false;
      for (const Value& element : *value.arrayValue()) {
        if (!isPlain(element, depth + 1)) return false;
      }
      return true;
    case Value::Kind::dictionary:
      if (depth >= ValueConverter::kMaximumDepth) return false;
      for (const auto& entry : *value.dictionaryValue()) {
        if (!isPlain(entry.second, depth + 1)) return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

JSObjectRef makePlainDataFunction(JSContextRef context) {
  JSObjectRef global = JSContextGetGlobalObject(context);
  const auto property = [&](JSValueRef object, const char* name) -> JSValueRef {
    if (object == nullptr || !JSValueIsObject(context, object)) return nullptr;
    return JSObjectGetProperty(context, const_cast<JSObjectRef>(object), JSString(name).get(),
                               nullptr);
  };
  const JSValueRef objectConstructor = property(global, "Object");
  const JSValueRef arrayConstructor = property(global, "Array");
  const JSValueRef arguments[] = {property(objectConstructor, "getPrototypeOf"),
                                  property(arrayConstructor, "isArray"),
                                  property(objectConstructor, "keys"),
                                  property(objectConstructor, "prototype"),
                                  property(arrayConstructor, "prototype"),
                                  property(objectConstructor, "hasOwn"),
                                  property(property(global, "JSON"), "stringify")};
  for (const JSValueRef argument : arguments) {
    if (argument == nullptr || !JSValueIsObject(context, argument)) return nullptr;
  }
  JSValueRef exception = nullptr;
  const JSValueRef maker =
      JSEvaluateScript(context, JSString(kPlainDataSource).get(), nullptr, nullptr, 1, &exception);
  if (exception != nullptr || maker == nullptr || !JSValueIsObject(context, maker)) return nullptr;
  const JSValueRef function =
      JSObjectCallAsFunction(context, const_cast<JSObjectRef>(maker), nullptr, std::size(arguments),
                             arguments, &exception);
  if (exception != nullptr || function == nullptr || !JSValueIsObject(context, function)) {
    return nullptr;
  }
  JSValueProtect(context, function);
  return const_cast<JSObjectRef>(function);
}

std::optional<Value> plainValue(JSContextRef context, const EngineCore& core, JSValueRef value) {
  JSObjectRef function = core.intrinsics.plainData;
  if (function == nullptr || value == nullptr || !JSValueIsObject(context, value)) {
    return std::nullopt;
  }
  const JSValueRef arguments[] = {
      value, JSValueMakeNumber(context, static_cast<double>(ValueConverter::kMaximumDepth)),
      JSValueMakeNumber(context, static_cast<double>(core.limits.conversionValueLimit)),
      JSValueMakeNumber(context, static_cast<double>(core.limits.conversionByteLimit))};
  JSValueRef exception = nullptr;
  const JSValueRef text = JSObjectCallAsFunction(context, function, nullptr, std::size(arguments),
                                                 arguments, &exception);
  if (exception != nullptr || text == nullptr || !JSValueIsString(context, text)) {
    return std::nullopt;
  }
  const JSString string = JSString::adopt(JSValueToStringCopy(context, text, nullptr));
  // The text's buffer and a parser per thread are kept for the next value
  // of their size (a list re-shown at every keystroke; the memory they keep
  // is what its texts touched, a few times the text's size); a rare larger
  // value gets ones of its own rather than lasting ones. The buffer has the
  // parser's padding after the text, so the parser reads it where it is.
  constexpr std::size_t kKeptParserSize = 512 * 1024;
  // Room for the longest text the kept parser reads: three bytes per unit.
  constexpr std::size_t kKeptBufferSize = 3 * kKeptParserSize + JSONParser::kPadding + 1;
  thread_local std::unique_ptr<char[]> keptBuffer;
  thread_local JSONParser parser;
  const std::size_t capacity =
      JSStringGetMaximumUTF8CStringSize(string.get()) + JSONParser::kPadding;
  std::unique_ptr<char[]> ownBuffer;
  char* buffer = nullptr;
  if (capacity <= kKeptBufferSize) {
    if (!keptBuffer) keptBuffer = std::make_unique_for_overwrite<char[]>(kKeptBufferSize);
    buffer = keptBuffer.get();
  } else {
    ownBuffer = std::make_unique_for_overwrite<char[]>(capacity);
    buffer = ownBuffer.get();
  }
  const std::size_t size =
      JSStringGetUTF8CString(string.get(), buffer, capacity - JSONParser::kPadding);
  // The size counts the terminating NUL.
  const std::string_view json(buffer, size > 0 ? size - 1 : 0);
  const JSONReadOptions options{.fragmentsAllowed = true};
  Result<Value> parsed = json.size() <= kKeptParserSize ? parser.parsePadded(json, options)
                                                        : JSONParser().parsePadded(json, options);
  if (!parsed) return std::nullopt;
  normaliseNumbers(*parsed);
  return std::move(parsed).value();
}

JSValueRef plainJSValue(JSContextRef context, const Value& value) {
  if (value.arrayValue() == nullptr && value.dictionaryValue() == nullptr) return nullptr;
  if (!isPlain(value, 0)) return nullptr;
  Result<std::string> text = writeJSON(value, JSONWriteOptions{.withoutEscapingSlashes = true});
  if (!text) return nullptr;
  // The writer escapes every control character, so the text holds no NUL.
  const JSString string = JSString::adopt(JSStringCreateWithUTF8CString(text->c_str()));
  return JSValueMakeFromJSONString(context, string.get());
}

}  // namespace nimbrel::js_detail

#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <optional>

#include "Foundation/Value.h"

namespace nimbrel::js_detail {

class EngineCore;

// The bulk road of `ValueConverter` for plain data: values cross the
// JavaScript boundary as JSON text, serialised and parsed by the engine and
// by the native JSON reader and writer, instead of one C API call (each
// taking the engine's lock) per property. Either function declines (gives
// nothing) for anything the text would not carry exactly as the converter
// does; the converter then converts value by value, so its rules, failures
// and reports hold unchanged. Both run inside an entry of the engine.

// Makes the engine's copying function from the fresh context's own
// intrinsics (before any script runs, so scripts cannot change it);
// protected. Null when it cannot be made (the converter then always goes
// value by value).
JSObjectRef makePlainDataFunction(JSContextRef context);

// The native value of `value` when it is an object made only of plain data:
// arrays (of Array.prototype), objects of Object.prototype or of none (their
// own enumerable string keys, in order; no "__proto__" key), strings, finite
// numbers, booleans, null, and undefined or symbols (as null), none nested
// deeper than the converter allows, nothing met again inside itself, and
// comfortably within the conversion limits. Reads each property once; a
// getter that throws makes it decline (the converter reads it again and
// reports). Nothing for primitives and for everything else: dates, binary
// data, BigInt, functions, class instances, NaN and the infinities, lone
// surrogates, a "toJSON" on Object.prototype or Array.prototype.
std::optional<Value> plainValue(JSContextRef context, const EngineCore& core, JSValueRef value);

// The JavaScript value of `value` when it is an array or dictionary of
// plain data: no data, no dates, only finite doubles, valid UTF-8, nested no
// deeper than the converter allows. Null otherwise.
JSValueRef plainJSValue(JSContextRef context, const Value& value);

}  // namespace nimbrel::js_detail

/*
 * Checks that values keep their meaning when they cross between JavaScript and native code, in
 * both directions. Towards native code, each expression is converted twice, once as the engine
 * chooses and once with the bulk road switched off by a property on Object.prototype, and both the
 * results and the warnings must agree. A counting getter then shows that conversion does not read
 * a property twice. Towards JavaScript, a script function describes what it received as text,
 * which is compared with the expected description.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "NimbrelExtensions/Tests/JavaScript/JSTestSupport.h"

namespace nimbrel::testing {
namespace {

// Plain data crosses the boundary as JSON text; everything else value by
// value. These tests hold the two roads to the same results.
class BulkConversionTest : public EngineTest {
 protected:
  // The value of `expression` converted value by value: an own "toJSON" on
  // Object.prototype (not enumerable, so nothing else changes) turns the
  // bulk road away.
  std::optional<Value> evaluateValueByValue(const std::string& expression) {
    // The property must be configurable, or the delete below could not remove it. The value is
    // already converted when evaluate returns, so removing it afterwards is early enough; leaving
    // it in place would keep later conversions off the bulk road and the comparison would prove
    // nothing.
    engine->setSource(
        "Object.defineProperty(Object.prototype, 'toJSON', {value: undefined, configurable: "
        "true});",
        "test://off.js");
    auto value = evaluate(expression);
    engine->setSource("delete Object.prototype.toJSON;", "test://on.js");
    return value;
  }
};

TEST_F(BulkConversionTest, BothRoadsGiveTheSameValues) {
  // Only agreement is tested, so a case may also end without a value as long as both roads do so
  // with the same warnings. The list mixes plain data with what JSON text would lose or change:
  // -0, undefined and symbols, holes, infinities, dates, bytes, a lone surrogate, shared objects
  // and a cycle.
  const char* const cases[] = {
      "({items: [{id: '1', title: 'One', n: 1, on: true}, {id: '2', title: 'Two', n: -2.5}]})",
      "[0, -0, 1.5, 2 ** 53, -(2 ** 53), 2 ** 53 + 2, 2 ** 60, -(2 ** 63), 1e21, 1e-7, 5e-324]",
      "({b: 1, 2: 2, a: 3, 1: 4, '': 5, '01': 6})",
      "({u: undefined, s: Symbol('s'), n: null, list: [undefined, , Symbol('t')]})",
      "({text: 'h\\u00e9 \\ud83d\\ude00 \\u0000 \"q\" \\\\ / \\n\\t\\u001f'})",
      "({lone: 'a\\ud800b'})",
      "({when: new Date(1700000000123), bytes: new Uint8Array([1, 2]), big: 10n})",
      "({inf: -Infinity, fn: function () {}, instance: new (class { constructor() { this.x = 1; "
      "} })()})",
      "Object.assign(Object.create(null), {k: 'v', nested: Object.assign(Object.create(null), "
      "{z: [1]})})",
      "(() => { const shared = {x: [1, 2]}; return {a: shared, b: [shared, shared]}; })()",
      "(() => { let v = 1; for (let i = 0; i < 300; i++) v = [v]; return v; })()",
      "(() => { const o = {a: 1}; o.self = o; return {o}; })()",
      "({toJSON() { return 1; }, x: 2})",
      "[[], {}, [[]], {a: {}}]",
  };
  for (const char* expression : cases) {
    SCOPED_TRACE(expression);
    log.reset();
    // The expression is evaluated afresh for each road, so neither sees an object the other has
    // touched. The first warnings are copied out before the log is cleared for the second run.
    const auto bulk = evaluate(expression);
    const auto bulkWarnings = log.warnings();
    log.reset();
    const auto valueByValue = evaluateValueByValue(expression);
    EXPECT_EQ(bulk, valueByValue);
    EXPECT_EQ(bulkWarnings, log.warnings());
  }
}

TEST_F(BulkConversionTest, EachPropertyIsReadOnce) {
  engine->setSource("var reads = 0;", "test://reads.js");
  const auto value =
      evaluate("({items: [{get title() { reads++; return 'One'; }, id: '1'}], more: [1, 2]})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value,
            Value(Dictionary{{"items", Value::Array{Dictionary{{"title", "One"}, {"id", "1"}}}},
                             {"more", Value::Array{1, 2}}}));
  // A count of 2 would mean that the object was read once by one road and again by another, which
  // a script could notice through its getters.
  EXPECT_EQ(evaluate("reads"), Value(1));
}

TEST_F(BulkConversionTest, NativeValuesReachJavaScriptAsPlainObjects) {
  // What JavaScript holds: each container's prototype and own keys, -0
  // apart from 0, numbers and strings by their JSON.
  engine->setSource(R"JS(var C = {shape(v) {
    if (Object.is(v, -0)) return "-0";
    if (v === null || typeof v !== "object") return typeof v + " " + JSON.stringify(v);
    if (Array.isArray(v)) {
      return (Object.getPrototypeOf(v) === Array.prototype ? "[" : "![") +
          v.map(C.shape).join(", ") + "]";
    }
    const tag = Object.getPrototypeOf(v) === Object.prototype ? "{" : "!{";
    return tag + Object.getOwnPropertyNames(v).map((k) => k + ": " + C.shape(v[k])).join(", ") + "}";
  }};)JS",
                    "test://shape.js");
  struct Case {
    const char* name;
    Value value;
    // The text returned by shape. A "!" before a bracket marks a prototype other than that of a
    // plain array or object.
    const char* seen;
  };
  // 9007199254740993 is 2 ** 53 + 1, which a double cannot hold, so it arrives as
  // 9007199254740992. The "__proto__" entry must be an own key: set as the prototype, it would
  // vanish from the list and the object would show "!{". Keys 1 and 2 come before b because
  // JavaScript lists integer keys first, in rising order. Bytes show "!{" since they arrive as an
  // object with another prototype.
  const Case cases[] = {
      {"list",
       Dictionary{{"items", Value::Array{Dictionary{{"id", "1"}, {"n", 2.5}},
                                         Dictionary{{"id", "2"}, {"n", -3}}}}},
       "{items: [{id: string \"1\", n: number 2.5}, {id: string \"2\", n: number -3}]}"},
      {"numbers", Value::Array{0, -0.0, 3.0, std::int64_t{9007199254740993}, 1e300},
       "[number 0, -0, number 3, number 9007199254740992, number 1e+300]"},
      {"text", Value::Array{"h\u00e9 \U0001F600", std::string("a\0b", 3), "\"/\\\n"},
       "[string \"h\u00e9 \U0001F600\", string \"a\\u0000b\", string \"\\\"/\\\\\\n\"]"},
      {"prototype key", Dictionary{{"__proto__", Dictionary{{"polluted", true}}}, {"a", 1}},
       "{__proto__: {polluted: boolean true}, a: number 1}"},
      {"key order", Dictionary{{"b", 1}, {"2", 2}, {"1", 3}},
       "{1: number 3, 2: number 2, b: number 1}"},
      {"mixed", Dictionary{{"bytes", Data{1}}, {"n", Value()}},
       "{bytes: !{0: number 1}, n: object null}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seen = engine->call("C", "shape", {c.value}, nullptr);
    // Stops before the next line dereferences the result, which has no text if the call failed or
    // gave something other than a string.
    ASSERT_TRUE(seen && seen->stringValue());
    EXPECT_EQ(*seen->stringValue(), c.seen);
  }
}

}  // namespace
}  // namespace nimbrel::testing

/*
 * Checks how values convert between JavaScript and C++, in both directions. `evaluate` shows what
 * a JavaScript expression becomes in C++, `describe` shows what JavaScript sees of a C++ value,
 * and T.echo sends a value both ways in one call. A value past a limit is refused whole and logged
 * as a RangeError, whereas a getter that throws costs only its own property.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "NimbrelExtensions/Tests/JavaScript/JSTestSupport.h"

namespace nimbrel::testing {
namespace {

using ConversionTest = EngineTest;

TEST_F(ConversionTest, JavaScriptValuesBecomePropertyListValues) {
  struct Case {
    const char* expression;
    Value expected;
  };
  // Whole numbers up to 2 ** 53 in magnitude are expected as integers, while 2 ** 53 + 2 is
  // expected as a double. Array holes, symbols and invalid dates become null, and a lone surrogate
  // becomes U+FFFD. Integer-like keys come first in ascending order, as JavaScript lists them, so
  // {b, 2, a, 1} gives 1, 2, b, a. Only own enumerable properties are copied, which leaves out
  // `inherited` and `hidden`. The string holding a NUL needs its explicit length of 3, since a
  // plain literal would end at the NUL.
  const Case cases[] = {
      {"({count: 3})", Dictionary{{"count", 3}}},
      {"1.5", 1.5},
      {"3.0", 3},
      {"-0", 0},
      {"2 ** 53", std::int64_t{9007199254740992}},
      {"-(2 ** 53)", std::int64_t{-9007199254740992}},
      {"2 ** 53 + 2", 9007199254740994.0},
      {"1e300", 1e300},
      {"true", true},
      {"null", Value()},
      {"[undefined, null, , 1]", Value::Array{Value(), Value(), Value(), 1}},
      {"'h\\u00e9 \\ud83d\\ude00'", "h\u00e9 \U0001F600"},
      {"'a\\ud800b'", "a\uFFFDb"},
      {"'a\\u0000b'", Value(std::string("a\0b", 3))},
      {"Symbol('s')", Value()},
      {"10n", 10},
      {"2n ** 70n", 1180591620717411303424.0},
      {"({b: {z: 1, a: [1, 'x', null]}, a: 2})",
       Dictionary{{"b", Dictionary{{"z", 1}, {"a", Value::Array{1, "x", Value()}}}}, {"a", 2}}},
      {"({b: 1, 2: 2, a: 3, 1: 4})", Dictionary{{"1", 4}, {"2", 2}, {"b", 1}, {"a", 3}}},
      {"({u: undefined, f: function () {}})", Dictionary{{"u", Value()}, {"f", Dictionary{}}}},
      {"new Date(1700000000123)", Date::fromSecondsSince1970(1700000000.123)},
      {"new Date(NaN)", Value()},
      {"new Uint8Array([1, 2, 255])", Data{1, 2, 255}},
      {"new Uint8Array([0, 1, 2, 3]).subarray(1, 3)", Data{1, 2}},
      {"new Uint8Array([7, 8]).buffer", Data{7, 8}},
      {"new Int16Array([1, -2])", Value::Array{1, -2}},
      {"new (class { constructor() { this.x = 1; } method() {} })()", Dictionary{{"x", 1}}},
      {"Object.create({inherited: 1}, {own: {value: 2, enumerable: true}, hidden: {value: 3}})",
       Dictionary{{"own", 2}}},
      {"Object.assign(Object.create(null), {k: 'v'})", Dictionary{{"k", "v"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const auto value = evaluate(c.expression);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.expected) << value->debugDescription();
  }
  EXPECT_TRUE(log.warnings().empty());

  // NaN is not equal to itself, so it cannot be a row of the table above.
  const auto notANumber = evaluate("NaN");
  ASSERT_TRUE(notANumber && notANumber->doubleValue());
  EXPECT_TRUE(std::isnan(*notANumber->doubleValue()));
  // Undefined at the top level gives no value at all, unlike undefined inside an array or object,
  // which becomes null.
  EXPECT_FALSE(evaluate("undefined").has_value());
}

TEST_F(ConversionTest, PropertyListValuesBecomeJavaScriptValues) {
  struct Case {
    const char* name;
    Value value;
    const char* seen;
  };
  // The ill-formed literal is split in two because the escape would otherwise take in the
  // following b as another hex digit. Dates go from seconds to milliseconds: 1700000000.5 becomes
  // 1700000000500.
  const Case cases[] = {
      {"null", Value(), "Null null"},
      {"boolean", false, "Boolean false"},
      {"integer", -7, "Number -7"},
      {"double", 1.5, "Number 1.5"},
      {"string", "h\u00e9 \U0001F600", "String \"h\u00e9 \U0001F600\""},
      {"ill-formed UTF-8",
       Value(std::string("a\xff"
                         "b")),
       "String \"a\uFFFDb\""},
      {"data", Data{1, 2, 255}, "Uint8Array 1,2,255"},
      {"empty data", Data{}, "Uint8Array "},
      {"date", Date::fromSecondsSince1970(1700000000.5), "Date 1700000000500"},
      {"array", Value::Array{1, "a", Value(), true}, "Array [1,\"a\",null,true]"},
      {"dictionary in order", Dictionary{{"b", 1}, {"a", Dictionary{{"z", true}}}},
       "Object {\"b\":1,\"a\":{\"z\":true}}"},
      {"empty dictionary", Dictionary{}, "Object {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(c.value), c.seen);
  }
}

TEST_F(ConversionTest, RoundTripKeepsKindsAndOrder) {
  // The date lies before 1970 and has a fraction, yet -86400.25 s is exactly -86400250 ms, so a
  // JavaScript Date can hold it without rounding.
  const Value value = Dictionary{
      {"z", Value::Array{1, 2.5, "s", Value(), false}},
      {"date", Date::fromSecondsSince1970(-86400.25)},
      {"data", Data{0, 9}},
      {"nested", Dictionary{{"y", Dictionary{}}, {"x", Value::Array{}}}},
  };
  EXPECT_EQ(engine->call("T", "echo", {value}, nullptr), value);
}

TEST_F(ConversionTest, ProtoKeyBecomesAnOrdinaryProperty) {
  // Plainly assigning to `__proto__` would replace the object's prototype instead of adding a key.
  // The three results check that the prototype is still Object.prototype, that `polluted` is not
  // inherited, and that the key is an own property.
  engine->setSource(
      "T.inspect = function (v) { return [Object.getPrototypeOf(v) === Object.prototype,"
      " v.polluted === undefined, Object.keys(v)]; };",
      "");
  const Value input = Dictionary{{"__proto__", Dictionary{{"polluted", true}}}};
  EXPECT_EQ(engine->call("T", "inspect", {input}, nullptr),
            Value(Value::Array{true, true, Value::Array{"__proto__"}}));
  EXPECT_EQ(engine->call("T", "echo", {input}, nullptr), input);
}

TEST_F(ConversionTest, SharedObjectsAreConvertedInEachPlace) {
  // `s` is reached twice but does not contain itself. Cycle detection must therefore look only at
  // the objects enclosing the current one; refusing every object seen before would reject this
  // value.
  const auto shared = evaluate("(function () { var s = {x: 1}; return {p: s, q: [s]}; })()");
  EXPECT_EQ(shared, Value(Dictionary{{"p", Dictionary{{"x", 1}}},
                                     {"q", Value::Array{Dictionary{{"x", 1}}}}}));
  EXPECT_TRUE(log.warnings().empty());
}

TEST_F(ConversionTest, ValuesPastALimitAreRefusedWholeNamingTheLimit) {
  struct Case {
    const char* expression;
    // Nothing means that the value is accepted.
    std::optional<std::string> refusal;
  };
  // Wraps 0 in `levels` arrays, so nested(2) evaluates to [[0]].
  const auto nested = [](int levels) {
    return "(function () { var v = 0; for (var i = 0; i < " + std::to_string(levels) +
           "; i++) v = [v]; return v; })()";
  };
  // These strings need names because the table keeps only their `c_str()` pointers, which must
  // stay valid through the loop.
  const std::string deepest = nested(256);
  const std::string tooDeep = nested(257);
  // Limits count over the whole value, not for each part. In the object with `a` and `b`, `b`
  // alone has 1048576 elements, exactly the limit, and those of `a` take it over. With `k` and
  // `l`, each string takes 8388608 bytes, since é is two bytes in UTF-8, so neither reaches the
  // byte limit alone. Keys count towards the bytes too, as the last case shows.
  const Case cases[] = {
      {deepest.c_str(), std::nullopt},
      {tooDeep.c_str(), "nested deeper than the limit of 256 levels"},
      {"(function () { var o = {a: 1}; o.list = [o]; return o; })()", "contains itself (a cycle)"},
      {"new Array(2 ** 32 - 1)", "more than the limit of 1048576 elements"},
      {"({a: [1, , 3], b: new Array(2 ** 20)})", "more than the limit of 1048576 elements"},
      {"'x'.repeat(2 ** 24)", "larger than the limit of 16777216 bytes"},
      {"({k: 'x'.repeat(2 ** 23), l: '\u00e9'.repeat(2 ** 22)})",
       "larger than the limit of 16777216 bytes"},
      {"new Uint8Array(2 ** 24)", "larger than the limit of 16777216 bytes"},
      {"({['k'.repeat(2 ** 24)]: 1})", "larger than the limit of 16777216 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    log.reset();
    const auto value = evaluate(c.expression);
    if (!c.refusal) {
      EXPECT_TRUE(value.has_value());
      EXPECT_TRUE(log.warnings().empty());
      continue;
    }
    EXPECT_FALSE(value.has_value());
    const auto warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("JavaScript exception: RangeError: JavaScript value "))
        << warnings[0];
    EXPECT_NE(warnings[0].find(*c.refusal), std::string::npos) << warnings[0];
  }
}

TEST_F(ConversionTest, ThrowingGetterGivesNullAndIsLogged) {
  // `c` comes after the failing getter, so its value shows that the conversion carries on past the
  // exception.
  const auto value = evaluate("({a: 1, get b() { throw new Error('getter'); }, c: 3})");
  EXPECT_EQ(value, Value(Dictionary{{"a", 1}, {"b", Value()}, {"c", 3}}));
  EXPECT_EQ(log.warnings(), (std::vector<std::string>{"JavaScript exception: Error: getter"}));
}

TEST_F(ConversionTest, EnumerablePropertiesAddedToObjectPrototypeAreNotCopied) {
  // A property added this way is enumerable and would turn up in a for-in walk of any ordinary
  // object, so the conversion has to keep to own properties.
  engine->setSource("Object.prototype.polluted = 1;", "");
  EXPECT_EQ(evaluate("({a: 1})"), Value(Dictionary{{"a", 1}}));
}

}  // namespace
}  // namespace nimbrel::testing

namespace nimbrel::testing {
namespace {

TEST_F(ConversionTest, LargeValuesSurviveCollectionsDuringConversion) {
  // Each row needs a dictionary, an array, a byte array and a date, which makes at least 80000
  // JavaScript objects. If the garbage collector runs midway, an object that the conversion does
  // not keep reachable would be lost and the comparison would fail.
  Value::Array rows;
  for (int i = 0; i < 20000; ++i) {
    rows.push_back(
        Dictionary{{"id", "row-" + std::to_string(i)},
                   {"list", Value::Array{i, Data{1, 2}, Date::fromSecondsSince1970(i)}}});
  }
  const Value value(std::move(rows));
  EXPECT_EQ(engine->call("T", "echo", {value}, nullptr), value);
}

}  // namespace
}  // namespace nimbrel::testing

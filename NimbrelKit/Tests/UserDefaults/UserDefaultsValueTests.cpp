/*
 * Checks the typed wrappers over a UserDefaults store: plain values under a realm prefix, enums
 * stored by raw value, and structs stored as encoded data. The shared fixture opens a store in a
 * scratch directory and collects reported errors in a vector, so a test can check what a wrapper
 * returns and what it reported. The wrappers share the fixture's store, and the tests look into
 * that store directly to see the raw key and value. The last test gives up the store and reopens
 * the same defaults read-only, so there the order of steps matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Coding/DecodingError.h"
#include "Defaults/UserDefaults.h"
#include "Errors/NimbrelError.h"
#include "Helpers/ErrorReporting/ErrorReporting.h"
#include "NimbrelKit/Tests/UserDefaults/ReadOnlyStore.h"
#include "TestSupport/ScratchDirectory.h"
#include "UserDefaults/CodableUserDefault.h"
#include "UserDefaults/UserDefaults+Additions.h"
#include "UserDefaults/UserDefaultsRawRepresentable.h"
#include "UserDefaults/UserDefaultsValue.h"

namespace nimbrel {

enum class Theme { light, dark };

// Stands outside the unnamed namespace below because a template can be specialized only in a
// namespace that encloses its own.
template <>
struct RawRepresentableTraits<Theme> {
  using RawValue = std::string;
  static std::string rawValue(Theme theme) { return theme == Theme::light ? "light" : "dark"; }
  // The match is exact and case-sensitive: "dark" gives a theme, "Dark" gives nothing.
  static std::optional<Theme> fromRawValue(const std::string& raw) {
    if (raw == "light") return Theme::light;
    if (raw == "dark") return Theme::dark;
    return std::nullopt;
  }
};

namespace {

// Both fields can be made to fail: a number under name breaks decoding, and a NaN scale breaks
// encoding.
struct Settings {
  std::string name;
  double scale = 1;

  bool operator==(const Settings&) const = default;

  // The reads fill the local through references, and result() comes last in the chain, so the
  // struct is moved from only after both fields were read.
  static Result<Settings> decode(const Decoder& decoder) {
    Settings settings;
    return decoder.fields()
        .read("name", settings.name)
        .read("scale", settings.scale)
        .result(std::move(settings));
  }
  Result<void> encode(Encoder& encoder) const {
    return encoder.fields().write("name", name).write("scale", scale).result();
  }
};

// Every report of the process goes to `reports` while a test runs.
class TypedDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures this fixture, so it must not outlive the test; TearDown replaces it.
    Reporting::setHandler([this](const Reporting::Kind& kind) {
      if (const NimbrelError* error = kind.errorValue()) reports.push_back(*error);
    });
    auto opened = UserDefaults::open("com.example.typed", directory.path());
    ASSERT_TRUE(opened.ok()) << opened.error().description();
    store = std::move(opened).value();
  }
  void TearDown() override {
    // A handler without captures takes over, since a report after the fixture is gone would
    // otherwise write into a destroyed vector.
    Reporting::setHandler([](const Reporting::Kind&) {});
  }

  // The message of the error that a report wraps ("Cannot decode Settings").
  static std::string wrappedMessage(const NimbrelError& report) {
    // Goes down three levels: the error under the report, that error as a NimbrelError, and the
    // message under it. A missing level ends in an empty string, so the comparison in the test
    // fails instead of a null pointer being read.
    const Error* inner = report.underlying().error();
    const NimbrelError* wrapped = inner != nullptr ? inner->as<NimbrelError>() : nullptr;
    const std::string* message = wrapped != nullptr ? wrapped->underlying().message() : nullptr;
    return message != nullptr ? *message : std::string();
  }

  // Declared before the store and so destroyed after it: the fixture lets go of the store while
  // the directory object still exists.
  testing::ScratchDirectory directory{"nimbrel-settings-"};
  std::shared_ptr<UserDefaults> store;
  std::vector<NimbrelError> reports;
};

TEST_F(TypedDefaults, RealmPrefixesTheKeyAndRemoveAllTakesOnlyItsRealm) {
  UserDefaultsValue<std::int64_t> fontSize(UserDefaultsKey("fontSize"), UserDefaultsRealm("editor"),
                                           12, store);
  fontSize.setWrappedValue(14);
  EXPECT_EQ(store->object("editor_fontSize"), Value(14));
  // An empty realm still contributes its underscore, so the key "x" becomes "_x".
  EXPECT_EQ(UserDefaultsValue<std::int64_t>(UserDefaultsKey("x"), UserDefaultsRealm(""), 0, store)
                .storeKey(),
            "_x");

  // Keys around the prefix "a_": a_b_x and a_ itself begin with it, ab_x lacks the underscore, and
  // A_x differs in case.
  for (const char* key : {"a_b_x", "ab_x", "a_", "A_x", "editor_theme"}) {
    ASSERT_TRUE(store->set(key, 1).ok());
  }
  // "edit" is the start of "editor", but the underscore belongs to the prefix: "edit_" does not
  // match "editor_fontSize", so nothing is removed.
  auto removed = removeAll(*store, UserDefaultsRealm("edit"));
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, 0u);
  EXPECT_EQ(fontSize.wrappedValue(), 14);

  removed = removeAll(*store, UserDefaultsRealm("a"));
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, 2u);  // a_b_x and a_
  auto left = store->dictionaryRepresentation();
  ASSERT_TRUE(left.ok());
  std::vector<std::string> keys;
  for (const auto& [key, value] : *left) keys.push_back(key);
  // The keys are compared without sorting, so this relies on the dictionary yielding them in byte
  // order, where "A" comes before "a" and "ab_x" before "editor_".
  EXPECT_EQ(keys, (std::vector<std::string>{"A_x", "ab_x", "editor_fontSize", "editor_theme"}));

  ASSERT_TRUE(removeAll(*store, UserDefaultsRealm("editor")).ok());
  // With editor_fontSize gone, the wrapper falls back to the default 12 given at its construction.
  EXPECT_EQ(fontSize.wrappedValue(), 12);
}

TEST_F(TypedDefaults, StoredKindsReadOnlyAsTheirOwnType) {
  struct Case {
    const char* name;
    Value stored;
    std::function<bool(UserDefaults&)> readsAsStored;
  };
  // Makes a check whose wrapper type is the type of the fallback, which is why the integer
  // fallbacks are spelled std::int64_t{7}. The expected value may have another type as long as it
  // compares equal.
  auto readsAs = [](auto fallback, auto expected) {
    return [fallback, expected](UserDefaults& defaults) {
      using T = decltype(fallback);
      // The shared pointer is built with an empty owner, so it points at the store without owning
      // it or deleting it. That holds because the wrapper is a temporary and the store outlives
      // the call.
      const T read =
          UserDefaultsValue<T>(UserDefaultsKey("k"), UserDefaultsRealm("r"), fallback,
                               std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &defaults))
              .wrappedValue();
      return read == expected;
    };
  };
  // Where the expected value equals the fallback, the read has to be refused, and the fallback is
  // chosen so that a conversion would show: true read as an integer would give 1, not 7. For 8
  // bits, 300 is above 127 and falls back to 1, while -100 fits. One foreign element makes the
  // whole array fall back.
  const std::vector<Case> cases = {
      {"string under an integer reads the default", Value("12"), readsAs(std::int64_t{7}, 7)},
      {"integer 1 is not a boolean", Value(1), readsAs(false, false)},
      {"boolean is not an integer", Value(true), readsAs(std::int64_t{7}, 7)},
      {"integer widens to a double", Value(3), readsAs(0.5, 3.0)},
      {"real is not an integer", Value(2.0), readsAs(std::int64_t{7}, 7)},
      {"out of an 8-bit range", Value(300), readsAs(std::int8_t{1}, std::int8_t{1})},
      {"within an 8-bit range", Value(-100), readsAs(std::int8_t{1}, std::int8_t{-100})},
      {"array of strings", Value(Value::Array{"a", "b"}),
       readsAs(std::vector<std::string>{}, std::vector<std::string>{"a", "b"})},
      {"array with one foreign element", Value(Value::Array{"a", 2}),
       readsAs(std::vector<std::string>{"d"}, std::vector<std::string>{"d"})},
      {"dictionary of integers", Value(Dictionary{{"x", 1}}),
       readsAs(std::map<std::string, std::int64_t>{},
               std::map<std::string, std::int64_t>{{"x", 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key "r_k" is realm "r" and key "k" of the wrapper above; each case overwrites the value
    // of the one before.
    ASSERT_TRUE(store->set("r_k", c.stored).ok());
    EXPECT_TRUE(c.readsAsStored(*store));
  }
}

TEST_F(TypedDefaults, WritingNothingThroughAnOptionalRemovesTheKey) {
  UserDefaultsValue<std::optional<std::string>> name(UserDefaultsKey("name"),
                                                     UserDefaultsRealm("user"), store);
  EXPECT_EQ(name.defaultValue(), std::nullopt);
  name.setWrappedValue("Ada");
  EXPECT_EQ(name.wrappedValue(), "Ada");
  name.setWrappedValue(std::nullopt);
  EXPECT_EQ(store->object("user_name"), std::nullopt);
  EXPECT_EQ(name.wrappedValue(), std::nullopt);

  UserDefaultsValue<std::int64_t> count(UserDefaultsKey("count"), UserDefaultsRealm("user"), 0,
                                        store);
  // Nothing is stored yet, so the first call starts from the default 0 and writes 5; the second
  // reads 5 and writes 10.
  count.modify([](std::int64_t& value) { value += 5; });
  count.modify([](std::int64_t& value) { value += 5; });
  EXPECT_EQ(count.wrappedValue(), 10);
  EXPECT_TRUE(reports.empty());
}

TEST_F(TypedDefaults, RawValuesThatNameNoCaseReadAsTheDefault) {
  UserDefaultsRawRepresentable<Theme> theme(UserDefaultsKey("theme"), UserDefaultsRealm("ui"),
                                            Theme::light, store);
  theme.setWrappedValue(Theme::dark);
  EXPECT_EQ(store->object("ui_theme"), Value("dark"));
  EXPECT_EQ(theme.wrappedValue(), Theme::dark);

  // An unknown name, a value of the wrong kind and a name in the wrong case. The default is light
  // and the value written before was dark, so a stale read would be noticed.
  for (const Value& stored : {Value("sepia"), Value(1), Value("Dark")}) {
    SCOPED_TRACE(stored.debugDescription());
    ASSERT_TRUE(store->set("ui_theme", stored).ok());
    EXPECT_EQ(theme.wrappedValue(), Theme::light);
  }
}

TEST_F(TypedDefaults, CodableValuesRoundTripUnderTheirKeyAsGiven) {
  // The key is used whole, with no realm put in front, so the store is asked for the same
  // "editor_settings" below.
  CodableUserDefault<Settings> settings("editor_settings", store);
  EXPECT_EQ(settings.wrappedValue(), std::nullopt);
  settings.setWrappedValue(Settings{"Main", 1.5});
  const std::optional<Value> stored = store->object("editor_settings");
  // The struct is kept as one data value, not as a dictionary of its fields.
  ASSERT_TRUE(stored && stored->dataValue() != nullptr);
  EXPECT_EQ(settings.wrappedValue(), (Settings{"Main", 1.5}));
  settings.setWrappedValue(std::nullopt);
  EXPECT_EQ(store->object("editor_settings"), std::nullopt);
  EXPECT_TRUE(reports.empty());
}

TEST_F(TypedDefaults, UndecodableDataIsReportedAndStays) {
  CodableUserDefault<Settings> settings("settings", store);
  // Spells {"name":1}, which is well-formed JSON with a number where decode reads a string, so the
  // failure comes from decoding the field and not from parsing.
  const Data bad = {'{', '"', 'n', 'a', 'm', 'e', '"', ':', '1', '}'};
  ASSERT_TRUE(store->set("settings", bad).ok());
  EXPECT_EQ(settings.wrappedValue(), std::nullopt);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].errorDescription(), "Cannot decode user defaults");
  EXPECT_EQ(wrappedMessage(reports[0]), "Cannot decode Settings");
  EXPECT_NE(reports[0].underlyingAs<DecodingError>(), nullptr);
  // A failed read leaves the stored bytes as they were.
  EXPECT_EQ(store->object("settings"), Value(bad));

  // A string is not data: nothing to decode, nothing to report.
  ASSERT_TRUE(store->set("settings", "text").ok());
  EXPECT_EQ(settings.wrappedValue(), std::nullopt);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(TypedDefaults, UnencodableValuesAreReportedAndWriteNothing) {
  CodableUserDefault<Settings> settings("settings", store);
  // Written first so that the failing write has an older value it could damage; the last check
  // finds that value intact.
  settings.setWrappedValue(Settings{"Kept", 2});
  settings.setWrappedValue(Settings{"Lost", std::nan("")});  // JSON has no NaN
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].errorDescription(), "Cannot encode user defaults");
  EXPECT_EQ(wrappedMessage(reports[0]), "Cannot encode Settings");
  EXPECT_EQ(settings.wrappedValue(), (Settings{"Kept", 2}));
}

TEST_F(TypedDefaults, AWriteToAReadOnlyStoreIsReportedAndTheOldValueStays) {
  // The wrapper is a temporary, so any hold it has on the store ends with this statement and the
  // reset below can close the file.
  UserDefaultsValue<std::int64_t>(UserDefaultsKey("fontSize"), UserDefaultsRealm("editor"), 0,
                                  store)
      .setWrappedValue(12);
  store.reset();  // closes the file, so the next open sees only its mode

  // The same name and directory as in SetUp, so the 12 written above is what this store reads.
  auto readOnly = test_support::openReadOnly("com.example.typed", directory.path());
  ASSERT_TRUE(readOnly.ok()) << readOnly.error().description();
  std::shared_ptr<UserDefaults> shared = std::move(readOnly).value();
  UserDefaultsValue<std::int64_t> fontSize(UserDefaultsKey("fontSize"), UserDefaultsRealm("editor"),
                                           0, shared);
  // The setters return nothing to check, so a refused write shows up only as a report. The two
  // reports arrive in the order of these calls, the first naming the full store key with its
  // realm.
  fontSize.setWrappedValue(20);
  CodableUserDefault<Settings>("settings", shared).setWrappedValue(Settings{"x", 1});

  ASSERT_EQ(reports.size(), 2u);
  for (const NimbrelError& report : reports) {
    EXPECT_EQ(report.errorDescription(), "Cannot write user defaults");
  }
  EXPECT_EQ(wrappedMessage(reports[0]), "Cannot write editor_fontSize");
  EXPECT_EQ(wrappedMessage(reports[1]), "Cannot write settings");
  EXPECT_EQ(fontSize.wrappedValue(), 12);
}

}  // namespace
}  // namespace nimbrel

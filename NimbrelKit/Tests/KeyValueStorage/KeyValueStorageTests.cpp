/*
 * Exercises the key-value storage on top of a UserDefaults store kept in a scratch directory.
 * Values and encoded objects go in through the storage and are read back through it, or through
 * the defaults to see what was really stored. The tests separate three outcomes of a fetch: a
 * value, nothing, and an error, and the last one damages the SQLite file directly to force an
 * error.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>

#include "Coding/DecodingError.h"
#include "Defaults/UserDefaults.h"
#include "Defaults/UserDefaultsError.h"
#include "Errors/NimbrelError.h"
#include "KeyValueStorage/UserDefaultsKeyValueStorage.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

struct Account {
  std::string name;
  std::int64_t level = 0;

  bool operator==(const Account&) const = default;

  static Result<Account> decode(const Decoder& decoder) {
    Account account;
    return decoder.fields()
        .read("name", account.name)
        .read("level", account.level)
        .result(std::move(account));
  }
  Result<void> encode(Encoder& encoder) const {
    return encoder.fields().write("name", name).write("level", level).result();
  }
};

class KeyValueStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = UserDefaults::open("com.example.kv", directory.path());
    // A fatal failure here keeps the test body from running, so tests can use defaults and storage
    // without checking them.
    ASSERT_TRUE(opened.ok());
    defaults = std::move(opened).value();
    storage = std::make_unique<UserDefaultsKeyValueStorage>(defaults);
  }

  // Declared first so that it is destroyed last, after the storage and the defaults whose file
  // lies in it.
  testing::ScratchDirectory directory{"nimbrel-settings-"};
  std::shared_ptr<UserDefaults> defaults;
  std::unique_ptr<KeyValueStorage> storage;
};

TEST_F(KeyValueStorageTest, ObjectsAndValuesRoundTripUnderTheKeyAsGiven) {
  ASSERT_TRUE(storage->storeObject(Account{"ada", 3}, "account").ok());
  auto account = storage->fetchObject<Account>("account");
  ASSERT_TRUE(account.ok());
  EXPECT_EQ(*account, (Account{"ada", 3}));

  ASSERT_TRUE(storage->storeValue(std::string("dark"), "theme").ok());
  // Reads past the storage to show that the key gets no prefix or other change.
  EXPECT_EQ(defaults->object("theme"), Value("dark"));
  EXPECT_EQ(*storage->fetchValue<std::string>("theme"), "dark");
  // Another type than the stored one reads as nothing, not as an error.
  auto number = storage->fetchValue<std::int64_t>("theme");
  ASSERT_TRUE(number.ok());
  EXPECT_EQ(*number, std::nullopt);

  ASSERT_TRUE(storage->removeValue("theme").ok());
  // The second removal finds no value and still succeeds.
  ASSERT_TRUE(storage->removeValue("theme").ok());
  EXPECT_EQ(*storage->fetchValue<std::string>("theme"), std::nullopt);
  auto missing = storage->fetchObject<Account>("nothing");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, std::nullopt);
}

TEST_F(KeyValueStorageTest, FetchObjectTellsWrongFormatsFromUndecodableData) {
  // Puts a string under a key that fetchObject expects to hold encoded Data, so it fails before
  // any decoding.
  ASSERT_TRUE(storage->storeValue(std::string("text"), "account").ok());
  auto wrongFormat = storage->fetchObject<Account>("account");
  ASSERT_FALSE(wrongFormat.ok());
  const NimbrelError* error = wrongFormat.error().as<NimbrelError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->errorDescription(), "Stored value is in wrong format. Expected Data format.");
  EXPECT_NE(error->location().find("fetchObject"), std::string::npos) << error->location();

  // Stored as Data, this passes the format check and fails only in decoding: name is a number and
  // level is missing. The DecodingError reaches the caller as it is, not wrapped in a
  // NimbrelError.
  const std::string json = R"({"name": 1})";
  ASSERT_TRUE(storage->storeValue(Data(json.begin(), json.end()), "account").ok());
  auto undecodable = storage->fetchObject<Account>("account");
  ASSERT_FALSE(undecodable.ok());
  EXPECT_TRUE(undecodable.error().is<DecodingError>()) << undecodable.error().description();
}

TEST_F(KeyValueStorageTest, AStoreThatCannotBeReadFailsInsteadOfReadingAsAbsent) {
  // A value whose kind column names no kind is damage, not absence.
  ASSERT_TRUE(storage->storeValue(std::int64_t{1}, "level").ok());
  // Both owners of the store must let go before the file is edited through SQLite.
  defaults.reset();
  storage.reset();
  {
    // Shows that the store still opens before it is damaged; the scope drops this handle again
    // ahead of the edit.
    auto raw = UserDefaults::open("com.example.kv", directory.path());
    ASSERT_TRUE(raw.ok());
  }
  sqlite3* db = nullptr;
  const auto file = directory.path() / "com.example.kv.sqlite3";
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // SQLite also reports OK when an UPDATE matches no row, so it is the corruptValue checks below
  // that prove the row was changed.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE defaults SET kind = 'bogus' WHERE key = 'level'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  auto reopened = UserDefaults::open("com.example.kv", directory.path());
  // Opening succeeds despite the damage; the error appears only when the value is read.
  ASSERT_TRUE(reopened.ok());
  UserDefaultsKeyValueStorage damaged(std::move(reopened).value());
  // The two fetches have different result types. Mapping any success to 0 gives both the same
  // type, so one loop can check them, and leaves the errors untouched.
  for (auto fetched : {damaged.fetchValue<std::int64_t>("level").map([](auto) { return 0; }),
                       damaged.fetchObject<Account>("level").map([](auto) { return 0; })}) {
    ASSERT_FALSE(fetched.ok());
    const auto* storeError = fetched.error().as<UserDefaultsError>();
    ASSERT_NE(storeError, nullptr) << fetched.error().description();
    EXPECT_EQ(storeError->errorCode(), UserDefaultsError::Code::corruptValue);
  }
}

}  // namespace
}  // namespace nimbrel

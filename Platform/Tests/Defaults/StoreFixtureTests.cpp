/*
 * Guards the stored format of UserDefaults with a fixture database. One test reads a copy of it
 * through the store and compares the values bit for bit; the other writes the same values with the
 * present code and compares the raw rows of both files through SQLite. Both take their values from
 * one list, so the list and the fixture file must change together.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>

#include "Defaults/UserDefaults.h"
#include "Platform/Tests/Defaults/StoreTestSupport.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

// Serves as the domain and as the stem of the fixture's file name, so a store opened on the copy's
// directory finds that copy.
constexpr const char* kDomain = "dev.nimbrel.fixture";

// The values Fixtures/dev.nimbrel.fixture.sqlite3 was written with, by the
// store code of an earlier release; a store in the field must keep reading
// back exactly these.
std::vector<std::pair<std::string, Value>> fixtureValues() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The keys are deliberately out of alphabetical order: identical compares entries by position,
  // so a store that sorted nested keys would fail.
  const Dictionary nested{
      {"z", 1},
      {"a", Value::Array{Value(), true, false, 2, -3, 300, std::numeric_limits<std::int64_t>::min(),
                         2.5, 1.0, -0.0, nan, "x", "hé", Data{0, 255}, Date{1.5}, Date{-86400.25},
                         Date{1700000000.123456}}},
      {"inner", Dictionary{{"empty", Dictionary{}}, {"list", Value::Array{}}}},
  };
  return {
      {"bool", true},
      {"integer", std::numeric_limits<std::int64_t>::max()},
      {"real", 0.1},
      {"integralReal", 3.0},
      {"string", "Grüße"},
      {"data", Data{1, 2, 3}},
      {"date", Date{1234567890.5}},
      {"array", Value::Array{1, "two", 3.0}},
      {"dictionary", nested},
  };
}

std::filesystem::path fixtureFile() {
  // Without the variable the path is relative, so the tests must then run from the source root.
  const char* source = std::getenv("NIMBREL_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") / "Platform" / "Tests" /
         "Defaults" / "Fixtures" / (std::string(kDomain) + ".sqlite3");
}

// key -> (kind, value bytes) as the file holds them.
std::map<std::string, std::pair<std::string, std::string>> rawRows(
    const std::filesystem::path& file) {
  std::map<std::string, std::pair<std::string, std::string>> rows;
  sqlite3* db = nullptr;
  // Read-only mode makes an absent file an error; the default mode would create an empty database
  // instead.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file;
    // SQLite can hand back a handle even when opening fails, and it still has to be closed.
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, kind, value FROM defaults", -1, &statement, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      // For an empty value SQLite returns a null pointer and a length of 0, hence the fallback to
      // an empty literal below. The bytes are copied into a string because the pointers expire at
      // the next step.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 2));
      rows[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] = {
          reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
          std::string(bytes != nullptr ? bytes : "",
                      static_cast<std::size_t>(sqlite3_column_bytes(statement, 2)))};
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

TEST(StoreFixture, AStoreWrittenByAnEarlierReleaseReadsBackTheSame) {
  testing::ScratchDirectory directory;
  // Opening may touch the file (journal mode, schema checks): work on a copy.
  std::filesystem::copy_file(fixtureFile(), directory.path() / (std::string(kDomain) + ".sqlite3"));
  auto store = UserDefaults::open(kDomain, directory.path());
  ASSERT_TRUE(store) << store.error().description();
  for (const auto& [key, expected] : fixtureValues()) {
    SCOPED_TRACE(key);
    auto read = (*store)->fetch(key);
    ASSERT_TRUE(read) << read.error().description();
    ASSERT_TRUE(read->has_value());
    EXPECT_TRUE(test_support::identical(**read, expected));
  }
}

TEST(StoreFixture, TheSameValuesAreWrittenByteForByteAsBefore) {
  testing::ScratchDirectory directory;
  {
    // The inner scope ends the store before its file is read back raw.
    auto store = UserDefaults::open(kDomain, directory.path());
    ASSERT_TRUE(store) << store.error().description();
    for (const auto& [key, value] : fixtureValues()) ASSERT_TRUE((*store)->set(key, value));
  }
  const auto before = rawRows(fixtureFile());
  const auto now = rawRows(directory.path() / (std::string(kDomain) + ".sqlite3"));
  // A query that cannot be prepared yields an empty map, so the count is checked first; otherwise
  // two empty maps would compare equal.
  ASSERT_EQ(before.size(), fixtureValues().size());
  EXPECT_EQ(now, before);
}

}  // namespace
}  // namespace nimbrel

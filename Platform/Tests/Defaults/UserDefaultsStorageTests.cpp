/*
 * Exercises UserDefaults against real SQLite files: what a value looks like after a round trip,
 * how typed reads convert it, and which files, domains and directories are refused. Tests open
 * stores through the fixture, which gives each one its own directory, and often read back through
 * a second store so that the answer has to come from what was written. Damage is done by a
 * separate SQLite connection or by planting files under the name a store would use. Checks that
 * change the user or the environment run in a child process and report back through its status.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <vector>

#include "Defaults/UserDefaults.h"
#include "Defaults/UserDefaultsError.h"
#include "Foundation/SystemError.h"
#include "Platform/Tests/Defaults/StoreTestSupport.h"

namespace nimbrel {
namespace {

using test_support::identical;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class UserDefaultsStorage : public ::testing::Test {
 protected:
  // Records the failure and returns null, because the fatal ASSERT macros only compile in
  // functions returning void. A null result therefore means the test has already failed.
  std::unique_ptr<UserDefaults> openStore(const std::string& domain = "com.example.test") {
    auto store = UserDefaults::open(domain, directory_.path());
    if (!store) {
      ADD_FAILURE() << store.error().description();
      return nullptr;
    }
    // The unique_ptr cannot be copied, so the result is treated as an rvalue to hand the store
    // over to the caller.
    return std::move(store).value();
  }

  // Must match the name the store itself picks, since tests plant and damage files through it:
  // "com.example.a" gives "com.example.a.sqlite3" in the scratch directory.
  std::filesystem::path file(const std::string& domain) const {
    return directory_.path() / (domain + ".sqlite3");
  }

  // Runs `sql` on the store file of `domain` behind the store's back.
  void execute(const std::string& domain, const std::string& sql) {
    sqlite3* db = nullptr;
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(sqlite3_open(file(domain).c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message != nullptr ? message : "");
    // Does nothing when the statement succeeded and left the message null.
    sqlite3_free(message);
    sqlite3_close(db);
  }

  testing::ScratchDirectory directory_;
};

// NaN is unequal to itself and -0.0 equals 0.0 under plain double comparison, so the values are
// compared with identical() instead of ==.
TEST_F(UserDefaultsStorage, EveryKindReadsBackWithItsKindThroughAnotherConnection) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A null is a legal element inside an array, although setting a null as the whole value removes
  // the key.
  const Dictionary nested{
      {"z", 1},
      {"a", Value::Array{Value(), true, 2, 2.5, 1.0, "x", Data{0, 255}, Date{1.5}, nan, -0.0}},
      {"inner", Dictionary{{"empty", Dictionary{}}, {"list", Value::Array{}}}},
  };
  // Neighbouring cases differ in kind but not in number, such as true, 1 and 1.0. The string with
  // a NUL needs its explicit length of 3, or it would end after "a". The empty string is a key
  // like the others.
  const std::vector<std::pair<std::string, Value>> cases = {
      {"true", true},
      {"false", false},
      {"one", 1},
      {"zero", 0},
      {"min", std::numeric_limits<std::int64_t>::min()},
      {"max", std::numeric_limits<std::int64_t>::max()},
      {"realOne", 1.0},
      {"negativeZero", -0.0},
      {"nan", nan},
      {"minusInfinity", -std::numeric_limits<double>::infinity()},
      {"denormal", std::numeric_limits<double>::denorm_min()},
      {"emptyString", ""},
      {"nulInString", std::string("a\0b", 3)},
      {"unicode", "Größe ✓"},
      {"emptyData", Data{}},
      {"data", Data{0, 1, 2, 255}},
      {"date", Date{1704164645.678}},
      {"tinyDate", Date{1e-9}},
      {"negativeDate", Date{-1.25}},
      {"emptyArray", Value::Array{}},
      {"emptyDictionary", Dictionary{}},
      {"nested", nested},
      {"", "under the empty key"},
  };
  auto writer = openStore();
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(writer->set(key, value).ok());
  }
  // The writer is still open here, so its values have to be visible to a second store without
  // waiting for a close.
  auto reader = openStore();
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(key);
    auto read = reader->fetch(key);
    ASSERT_TRUE(read.ok()) << read.error().description();
    ASSERT_TRUE(read->has_value());
    // The first dereference opens the result and the second the optional, which is empty for a key
    // that is not stored.
    EXPECT_TRUE(identical(**read, value))
        << (*read)->debugDescription() << " vs " << value.debugDescription();
  }
  // Guards against equality that ignores kinds, which would let a stored 1 pass for true or a
  // stored 1.0 for 1.
  EXPECT_NE(*reader->object("one"), Value(true));
  EXPECT_NE(*reader->object("realOne"), Value(1));
  // The keys in the table are distinct, so the snapshot must hold exactly one entry for each, the
  // empty key included.
  EXPECT_EQ(reader->dictionaryRepresentation()->size(), cases.size());
}

TEST_F(UserDefaultsStorage, WritingReplacesTheKindAndNullRemoves) {
  auto store = openStore();
  ASSERT_TRUE(store->set("k", 1).ok());
  ASSERT_TRUE(store->set("k", "text").ok());
  EXPECT_EQ(store->object("k"), Value("text"));
  // Setting a null is a removal and succeeds; the empty snapshot below shows that no entry holding
  // a null stays behind.
  ASSERT_TRUE(store->set("k", Value()).ok());
  EXPECT_EQ(store->object("k"), std::nullopt);
  ASSERT_TRUE(store->remove("never there").ok());
  EXPECT_TRUE(store->dictionaryRepresentation()->empty());
}

TEST_F(UserDefaultsStorage, SnapshotHoldsEveryKeyInByteOrder) {
  auto store = openStore();
  ASSERT_TRUE(store->set("b", 2).ok());
  ASSERT_TRUE(store->set("a", "one").ok());
  ASSERT_TRUE(store->set("B", true).ok());
  auto snapshot = store->dictionaryRepresentation();
  ASSERT_TRUE(snapshot.ok());
  // Byte order puts "B" (0x42) ahead of "a" (0x61) and "b" (0x62), where an order ignoring case
  // would put "a" first. The keys are written in a different order from the expected one.
  EXPECT_EQ(*snapshot, (Dictionary{{"B", true}, {"a", "one"}, {"b", 2}}));
}

TEST_F(UserDefaultsStorage, CoercingReadsAnswerLikeThePlatform) {
  // One stored value and the answer each typed getter owes for it. These getters return plain
  // fallbacks of 0, false or nullopt and have no way to report an error.
  struct Case {
    const char* name;
    std::optional<Value> stored;
    std::int64_t integer;
    double real;
    bool boolean;
    std::optional<std::string> string;
  };
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  // Reals are cut toward zero, so 2.9 gives 2 and -2.9 gives -2, and numbers outside the 64-bit
  // range stop at its ends. Text is read up to the first character that does not fit, so "12abc"
  // gives 12. Booleans follow their own rule for text: "YES" is true although its integer is 0.
  // The twenty nines round to 1e20 as a double.
  const Case cases[] = {
      {"missing", std::nullopt, 0, 0, false, std::nullopt},
      {"integer", Value(2), 2, 2, true, "2"},
      {"integer zero", Value(0), 0, 0, false, "0"},
      {"real", Value(2.9), 2, 2.9, true, "2.9"},
      {"negative real", Value(-2.9), -2, -2.9, true, "-2.9"},
      {"huge real", Value(1e300), max, 1e300, true, "1e+300"},
      {"true", Value(true), 1, 1, true, "1"},
      {"false", Value(false), 0, 0, false, "0"},
      {"leading number", Value("12abc"), 12, 12, true, "12abc"},
      {"blanks and sign", Value("  -7"), -7, -7, true, "  -7"},
      {"YES", Value("YES"), 0, 0, true, "YES"},
      {"true text", Value("true"), 0, 0, true, "true"},
      {"no", Value("no"), 0, 0, false, "no"},
      {"zero text", Value("0"), 0, 0, false, "0"},
      {"leading zeros", Value("007"), 7, 7, true, "007"},
      {"fraction text", Value("1.5"), 1, 1.5, true, "1.5"},
      {"word", Value("abc"), 0, 0, false, "abc"},
      {"integer overflow", Value("99999999999999999999"), max, 1e20, true, "99999999999999999999"},
      {"negative overflow", Value("-99999999999999999999"), min, -1e20, true,
       "-99999999999999999999"},
      {"data", Value(Data{1}), 0, 0, false, std::nullopt},
      {"array", Value(Value::Array{1}), 0, 0, false, std::nullopt},
  };
  auto store = openStore();
  for (const Case& c : cases) {
    // The "missing" case is never written, so its reads meet a key that does not exist.
    if (c.stored) {
      ASSERT_TRUE(store->set(c.name, *c.stored).ok());
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store->integer(c.name), c.integer);
    EXPECT_DOUBLE_EQ(store->doubleValue(c.name), c.real);
    EXPECT_EQ(store->boolean(c.name), c.boolean);
    EXPECT_EQ(store->string(c.name), c.string);
  }
}

TEST_F(UserDefaultsStorage, NestingIsStoredUpToTheLimitAndRefusedBeyondIt) {
  // Wraps 7 in the given number of arrays: nest(0) is 7 and nest(2) is [[7]].
  auto nest = [](std::size_t arrays) {
    Value value = 7;
    for (std::size_t i = 0; i < arrays; ++i) value = Value::Array{std::move(value)};
    return value;
  };
  auto store = openStore();
  const Value deepest = nest(512);
  ASSERT_TRUE(store->set("deep", deepest).ok());
  // Read through a new store, so decoding has to accept the same 512 levels that encoding did.
  EXPECT_EQ(openStore()->object("deep"), deepest);

  // One level past the deepest accepted value, which pins the limit from both sides.
  auto refused = store->set("tooDeep", nest(513));
  ASSERT_FALSE(refused.ok());
  ASSERT_TRUE(refused.error().is<UserDefaultsError>());
  EXPECT_EQ(refused.error().as<UserDefaultsError>()->errorCode(),
            UserDefaultsError::Code::unsupportedValue);
  // A refused write must leave no entry behind.
  EXPECT_EQ(store->object("tooDeep"), std::nullopt);
}

TEST_F(UserDefaultsStorage, AFileThatIsNotADatabaseIsAnErrorNamingTheFile) {
  // The first content is shorter than SQLite's 100-byte file header and the others are longer, so
  // both a truncated and a full-sized wrong header are met.
  const std::pair<std::string, std::string> contents[] = {
      {"short-text", "hello"},
      {"long-text", std::string(4096, 'x')},
      {"binary", std::string("\x00\x01\x02\xff\xfe", 5) + std::string(2000, '\x7f')},
  };
  for (const auto& [name, content] : contents) {
    SCOPED_TRACE(name);
    const std::string domain = "com.example." + name;
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the store opens it.
    std::ofstream(file(domain), std::ios::binary) << content;
    auto store = UserDefaults::open(domain, directory_.path());
    // The fault has to surface when opening, not at the first read.
    ASSERT_FALSE(store.ok());
    const auto* error = store.error().as<UserDefaultsError>();
    ASSERT_NE(error, nullptr) << store.error().description();
    EXPECT_EQ(error->errorCode(), UserDefaultsError::Code::notADatabase);
    EXPECT_EQ(error->path(), file(domain));
    EXPECT_THAT(error->localizedDescription(), HasSubstr(file(domain).string()));
  }
}

TEST_F(UserDefaultsStorage, DamagedValuesAreErrorsNamingTheFileNeverCrashes) {
  // Each statement lacks a WHERE clause and so changes every row, which here is just "k". Some
  // damage only the kind, some only fit a kind they do not match, and one claims far more items
  // than there are bytes, which must not lead to an allocation of that size.
  const std::pair<const char*, const char*> damages[] = {
      {"integer kind holding text", "UPDATE defaults SET kind = 'integer', value = 'x'"},
      {"unknown kind", "UPDATE defaults SET kind = 'bogus'"},
      {"byte MessagePack never uses", "UPDATE defaults SET kind = 'array', value = X'c1'"},
      {"array claiming 4G items", "UPDATE defaults SET kind = 'array', value = X'ddffffffff'"},
      {"trailing bytes", "UPDATE defaults SET kind = 'array', value = X'9001'"},
      {"kind and content disagree", "UPDATE defaults SET kind = 'dictionary', value = X'90'"},
      {"integer map key", "UPDATE defaults SET kind = 'dictionary', value = X'810102'"},
      {"unknown extension", "UPDATE defaults SET kind = 'array', value = X'91d40701'"},
      {"empty blob", "UPDATE defaults SET kind = 'array', value = X''"},
  };
  for (const auto& [name, sql] : damages) {
    SCOPED_TRACE(name);
    auto store = openStore();
    // Starts each round from a good value, since the previous round ended by removing the key.
    ASSERT_TRUE(store->set("k", Value::Array{1}).ok());
    execute("com.example.test", sql);
    auto read = store->fetch("k");
    ASSERT_FALSE(read.ok());
    const auto* error = read.error().as<UserDefaultsError>();
    ASSERT_NE(error, nullptr) << read.error().description();
    EXPECT_EQ(error->errorCode(), UserDefaultsError::Code::corruptValue);
    EXPECT_THAT(error->localizedDescription(), HasSubstr(file("com.example.test").string()));
    // The same damage seen through object() looks like a missing key; only fetch() tells the two
    // apart.
    EXPECT_EQ(store->object("k"), std::nullopt);
    // One unreadable value fails the whole snapshot instead of being left out silently.
    EXPECT_FALSE(store->dictionaryRepresentation().ok());
    // Removal has to work without decoding the value, so a damaged key can still be cleared.
    ASSERT_TRUE(store->remove("k").ok());
  }
}

// Whatever side files a closed store left (its write-ahead log without the
// index is what a process ending halfway through its last close leaves), a
// directory that cannot be written still lets it be read.
TEST_F(UserDefaultsStorage, AStoreInADirectoryThatCannotBeWrittenIsReadAndRefusesWrites) {
  const struct {
    const char* name;
    std::vector<const char*> sideFiles;
  } cases[] = {
      {"no side files", {}},
      {"a log without its index", {"-wal"}},
      {"a log and its index", {"-wal", "-shm"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Clears the previous round's files, which works because the directory was made writable again
    // at the end of that round.
    for (const auto& entry : std::filesystem::directory_iterator(directory_.path())) {
      std::filesystem::remove(entry.path());
    }
    {
      // The inner scope closes the store before side files are planted and the directory is
      // locked.
      auto store = openStore();
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->set("name", "kept").ok());
      ASSERT_TRUE(store->set("list", Value::Array{1, "two"}).ok());
    }
    for (const char* suffix : testCase.sideFiles) {
      // Creates the side file empty, or empties one that is already there.
      std::ofstream(file("com.example.test").string() + suffix);
      ASSERT_EQ(::chmod((file("com.example.test").string() + suffix).c_str(), 0644), 0);
    }
    // Root passes every permission check, so the child then reads as another
    // user, for whom the directory is read-only too.
    ASSERT_EQ(::chmod(directory_.path().c_str(), 0555), 0);
    // The child may run as another user, who needs read permission on the store file itself.
    ASSERT_EQ(::chmod(file("com.example.test").c_str(), 0644), 0);
    // The child's return value is its whole report: 0 is success, and 2 to 7 each name the step
    // that went wrong.
    const int status = test_support::runInChild([this] {
      // The group goes first, because a process that has given up root can no longer change it.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
      auto store = UserDefaults::open("com.example.test", directory_.path());
      if (!store) {
        std::fprintf(stderr, "open: %s\n", store.error().description().c_str());
        return 3;
      }
      if ((*store)->string("name") != "kept") return 4;
      if ((*store)->object("list") != Value(Value::Array{1, "two"})) return 5;
      // Both writes run while the list is built, before the loop body: one replaces an existing
      // key and the other adds a new one.
      for (const auto& written : {(*store)->set("name", "lost"), (*store)->set("new", 1)}) {
        if (written.ok()) return 6;
        const std::string text = written.error().localizedDescription();
        if (text.find("is open read-only, since its directory cannot be written") ==
            std::string::npos) {
          std::fprintf(stderr, "write: %s\n", text.c_str());
          return 7;
        }
      }
      return 0;
    });
    // Comes before the status is checked, so that a failing round still leaves a directory that
    // can be emptied.
    ASSERT_EQ(::chmod(directory_.path().c_str(), 0700), 0);
    EXPECT_EQ(status, 0);
    auto store = openStore();
    ASSERT_TRUE(store);
    // Reopened with write access, the store must show the old value and no trace of the refused
    // writes.
    EXPECT_EQ(store->string("name"), "kept");
    EXPECT_FALSE(store->object("new").has_value());
  }
}

TEST_F(UserDefaultsStorage, AStoreOfANewerFormatIsRefused) {
  // Creates the store file and closes it again within this statement, as the returned pointer is a
  // temporary.
  openStore();
  // The number has to stay above the newest format the store accepts, so it must grow along with
  // that format.
  execute("com.example.test", "PRAGMA user_version = 2");
  auto store = UserDefaults::open("com.example.test", directory_.path());
  ASSERT_FALSE(store.ok());
  ASSERT_TRUE(store.error().is<UserDefaultsError>());
  EXPECT_EQ(store.error().as<UserDefaultsError>()->errorCode(),
            UserDefaultsError::Code::unsupportedFormat);
}

TEST_F(UserDefaultsStorage, DomainsThatCouldLeaveTheDirectoryAreRefused) {
  // Covers path steps, separators, an absolute path, an embedded NUL that would cut a C path
  // short, and a name one character over the 200 allowed.
  const std::string unsafe[] = {"",
                                ".",
                                "..",
                                "a/b",
                                "../escape",
                                "/etc/passwd",
                                std::string("a\0b", 3),
                                std::string(201, 'd')};
  // Does not exist yet, so even creating it before checking the domain would show up in the
  // scratch directory.
  const auto inside = directory_.path() / "store";
  for (const std::string& domain : unsafe) {
    SCOPED_TRACE(domain);
    auto store = UserDefaults::open(domain, inside);
    ASSERT_FALSE(store.ok());
    ASSERT_TRUE(store.error().is<UserDefaultsError>()) << store.error().description();
    EXPECT_EQ(store.error().as<UserDefaultsError>()->errorCode(),
              UserDefaultsError::Code::invalidDomain);
    EXPECT_FALSE(UserDefaults::databasePath(domain, inside).ok());
    EXPECT_FALSE(UserDefaults::removeDomain(domain, inside).ok());
  }
  // Nothing was created anywhere, not even the store directory.
  EXPECT_TRUE(std::filesystem::is_empty(directory_.path()));
  // The longest accepted name. It has to come after the emptiness check, because this open does
  // create the directory.
  EXPECT_TRUE(UserDefaults::open(std::string(200, 'd'), inside).ok());
}

TEST_F(UserDefaultsStorage, TheDirectoryIsCreatedPrivateAndABlockedPathIsASystemError) {
  // Neither level exists, so the loop below can check the mode of the parent as well as of the
  // last directory.
  const auto nested = directory_.path() / "config" / "defaults";
  ASSERT_TRUE(UserDefaults::open("com.example.test", nested).ok());
  for (const auto& made : {directory_.path() / "config", nested}) {
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }

  // A regular file in the middle of the path makes it impossible to create anything beneath it,
  // which the system reports as ENOTDIR.
  std::ofstream(directory_.path() / "plain") << "a file";
  auto blocked = UserDefaults::open("com.example.test", directory_.path() / "plain" / "defaults");
  ASSERT_FALSE(blocked.ok());
  const auto* error = blocked.error().as<SystemError>();
  ASSERT_NE(error, nullptr) << blocked.error().description();
  EXPECT_EQ(error->errnoValue(), ENOTDIR);
  EXPECT_THAT(error->subject(), HasSubstr("plain"));
}

TEST_F(UserDefaultsStorage, DomainsListsStoresWithKeysAndRemovingADomainEmptiesIt) {
  // A missing directory counts as having no domains and is not an error.
  EXPECT_TRUE(UserDefaults::domains(directory_.path() / "missing")->empty());
  // "b" is made before "a", so the sorted list below cannot come from creation order.
  ASSERT_TRUE(openStore("com.example.b")->set("k", 1).ok());
  ASSERT_TRUE(openStore("com.example.a")->set("k", 1).ok());
  openStore("com.example.empty");
  std::ofstream(file("com.example.garbage")) << "not a database";
  std::ofstream(directory_.path() / "notes.txt") << "not a store";
  // The store without keys and the file with another extension are left out, while a store file
  // that cannot be read is still listed.
  EXPECT_THAT(*UserDefaults::domains(directory_.path()),
              ElementsAre("com.example.a", "com.example.b", "com.example.garbage"));

  auto a = openStore("com.example.a");
  std::vector<std::optional<Value>> told;
  // Declared after the vector its handler fills, so the subscription ends before the vector is
  // destroyed.
  auto token = a->observe("k", [&](const std::optional<Value>& value) { told.push_back(value); });
  // True means there was something to remove. Observers of open stores hear it as their key going
  // away, and a second removal answers false.
  EXPECT_EQ(UserDefaults::removeDomain("com.example.a", directory_.path()).value(), true);
  EXPECT_THAT(told, ElementsAre(std::nullopt));
  EXPECT_EQ(a->object("k"), std::nullopt);
  EXPECT_EQ(UserDefaults::removeDomain("com.example.a", directory_.path()).value(), false);
  EXPECT_EQ(UserDefaults::removeDomain("com.example.none", directory_.path()).value(), false);
  // An unreadable file makes removal fail and stays in place, as the next listing shows.
  EXPECT_FALSE(UserDefaults::removeDomain("com.example.garbage", directory_.path()).ok());
  EXPECT_THAT(*UserDefaults::domains(directory_.path()),
              ElementsAre("com.example.b", "com.example.garbage"));
  // A store left open goes on working after its domain was removed.
  ASSERT_TRUE(a->set("k", 2).ok());
  EXPECT_EQ(openStore("com.example.a")->integer("k"), 2);
}

TEST_F(UserDefaultsStorage, TheDefaultDirectoryFollowsTheEnvironment) {
  struct Case {
    const char* name;
    // Null leaves the variable unset and "" sets it to empty; the last case expects both to lead
    // to the fallback under the home directory.
    const char* override;
    const char* config;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"override wins", "/o", "/c", "/h", "/o"},
      {"config home", nullptr, "/c", "/h", "/c/nimbrel/defaults"},
      {"relative config home is ignored", nullptr, "rel", "/h", "/h/.config/nimbrel/defaults"},
      {"empty override is ignored", "", "", "/h", "/h/.config/nimbrel/defaults"},
  };
  auto set = [](const char* name, const char* value) {
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in a child so the test process keeps its environment.
    const int status = test_support::runInChild([&] {
      set("NIMBREL_DEFAULTS_DIR", c.override);
      set("XDG_CONFIG_HOME", c.config);
      set("HOME", c.home);
      auto directory = UserDefaults::defaultDirectory();
      // ok() is tested first, so a failed result is never dereferenced; the conditional applies to
      // the whole && expression.
      return directory.ok() && *directory == c.expected ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace nimbrel

// The "storage" and "preferences" namespaces through a dispatcher, over a
// private defaults directory: what extensions keep, apart from each other,
// within their quota, across dispatchers (a restarted host), and what a
// store that cannot be read or written answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "API/ExtensionDataNamespaces.h"
#include "API/ExtensionDomains.h"
#include "API/NimbrelAPI.h"
#include "API/PreferenceValues.h"
#include "Defaults/UserDefaults.h"
#include "FileSystem/Files.h"
#include "JSON/JSONParser.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using ::testing::HasSubstr;

// Fills the manager slot of `NimbrelAPI`; the tests here look at storage and preferences alone.
class NoAppManager final : public NimbrelAppManager {
 public:
  std::string applicationName() const override { return "Test"; }
};

// Passwords kept in memory, as a keyring would keep them.
class MemorySecretStore final : public SecretStore {
 public:
  // Storing under attributes that are already present replaces the secret. The mutex covers every
  // access to the map, so one store can be shared by a host and a `PreferenceValues`.
  Result<void> store(const Attributes& attributes, const std::string&,
                     const std::string& secret) override {
    std::lock_guard lock(mutex_);
    secrets_[key(attributes)] = secret;
    return success();
  }
  Result<std::optional<std::string>> lookup(const Attributes& attributes) override {
    std::lock_guard lock(mutex_);
    auto found = secrets_.find(key(attributes));
    // No entry is a success holding an empty optional, which keeps "no password yet" apart from a
    // keyring that fails.
    if (found == secrets_.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  Result<void> remove(const Attributes& attributes) override {
    std::lock_guard lock(mutex_);
    // Erasing an absent key does nothing, so a removal succeeds whether or not a secret was there.
    secrets_.erase(key(attributes));
    return success();
  }

 private:
  // Joins the attributes into one map key: a=1 and b=2 give "a=1;b=2;". A lookup finds a secret
  // only when its whole attribute set equals the one it was stored under.
  static std::string key(const Attributes& attributes) {
    std::string text;
    for (const auto& [name, value] : attributes) text += name + "=" + value + ";";
    return text;
  }
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

// Runs `body` in a forked child; its exit status, -1 when it did not exit.
int runInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // `_exit` ends the child without running the exit handlers and static destructors it inherited
  // from the test process, which belong to the parent.
  if (pid == 0) ::_exit(body());
  int status = 0;
  // The test for a failed fork comes first, because `waitpid` with -1 would wait for any child at
  // all.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One host app's dispatcher serving the extension `name`.
struct Host {
  // Without a `secrets` argument each host gets a fresh, empty store, so a test that wants to see
  // the same passwords from outside has to pass its own.
  Host(const std::filesystem::path& directory, std::string name,
       std::optional<std::int64_t> quota = std::nullopt,
       std::vector<PreferenceDeclaration> preferences = {},
       std::shared_ptr<SecretStore> secrets = std::make_shared<MemorySecretStore>())
      : api(std::make_shared<NoAppManager>(), {}) {
    api.runningExtension()->setName(std::move(name));
    api.runningExtension()->setPreferences(std::move(preferences));
    // Both namespaces get the same options, so they work in one directory and share the quota
    // setting and the secret store.
    const ExtensionDataOptions options{directory, quota, std::move(secrets)};
    api.registerNamespace(storageNamespace(api.runningExtension(), options));
    api.registerNamespace(preferencesNamespace(api.runningExtension(), options));
  }

  // Dispatches and waits (bounded) for the one answer.
  Result<Value> call(const std::string& space, const std::string& method, Dictionary arguments = {},
                     CallEvents events = {}) {
    // The answer may arrive during `dispatchMessage` or later on another thread; the mutex and the
    // optional cover both cases.
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Result<Value>> answer;
    api.dispatchMessage({space, method, std::move(arguments), "ID", {}}, std::move(events),
                        [&](Result<Value> result) {
                          std::lock_guard lock(mutex);
                          answer.emplace(std::move(result));
                          // Notified with the lock still held, so the waiter cannot wake, return
                          // and destroy the condition variable while it is being used here.
                          answered.notify_all();
                        });
    std::unique_lock lock(mutex);
    // The predicate is checked before sleeping, so an answer that came in during the dispatch ends
    // the wait at once and no wake-up is lost.
    answered.wait_for(lock, std::chrono::seconds(10), [&] { return answer.has_value(); });
    EXPECT_TRUE(answer.has_value()) << space << "." << method << " was not answered";
    // After a timeout the test is already marked as failed; the error gives the caller a `Result`
    // to go on with in place of an empty optional.
    return answer ? std::move(*answer) : Result<Value>(NimbrelError("no answer"));
  }
  // `json` is the text of a JSON document, not a decoded value, so a string has to bring its own
  // quotes.
  Result<Value> set(const std::string& key, const std::string& json) {
    return call("storage", "set", {{"key", key}, {"json", json}});
  }
  Result<Value> get(const std::string& key) { return call("storage", "get", {{"key", key}}); }

  NimbrelAPI api;
};

// The answer `storage.get` gives for a key that is present: the text exactly as it was set. An
// absent key answers an empty dictionary instead.
Value stored(const std::string& json) { return Value(Dictionary{{"json", json}}); }

// GoogleTest builds a new fixture for each test, so every test starts with its own scratch
// directory and no stores left by another. Hosts within one test share data by opening the same
// directory.
class ExtensionStorageTest : public ::testing::Test {
 protected:
  testing::ScratchDirectory scratch_{"nimbrel-extension-data-"};
  std::filesystem::path directory() const { return scratch_.path(); }
};

TEST_F(ExtensionStorageTest, KeepsJSONValuesByKeyAcrossHostsAndApartFromOtherExtensions) {
  {
    // The inner scope destroys this host before the next one opens the store, so what is read
    // later must have come from disk.
    Host todo(directory(), "todo");
    EXPECT_EQ(todo.get("todos").value(), Value(Dictionary{}));
    EXPECT_EQ(todo.set("todos", R"([{"title":"milk","done":false}])").value(), Value(true));
    EXPECT_EQ(todo.set("count", "2").value(), Value(true));
    EXPECT_EQ(todo.set("note", R"("ünïcode ✓")").value(), Value(true));
    EXPECT_EQ(todo.call("storage", "remove", {{"key", "count"}}).value(), Value(true));
    // Removing a key that was not there also answers true: the call reports that the key is gone,
    // not that it existed.
    EXPECT_EQ(todo.call("storage", "remove", {{"key", "never"}}).value(), Value(true));
  }
  // A new dispatcher over the same store is a restarted host.
  Host again(directory(), "todo");
  EXPECT_EQ(again.get("todos").value(), stored(R"([{"title":"milk","done":false}])"));
  EXPECT_EQ(again.get("note").value(), stored(R"("ünïcode ✓")"));
  EXPECT_EQ(again.call("storage", "keys").value(), Value(Value::Array{"note", "todos"}));

  // An extension that declares no preferences gets none, and no store.
  EXPECT_EQ(again.call("preferences", "values").value(),
            Value(Dictionary{{"values", Dictionary{}}}));
  // Asking for the values must not create a database as a side effect.
  EXPECT_FALSE(std::filesystem::exists(
      *UserDefaults::databasePath(extensionPreferencesDomain("todo"), directory())));

  Host bookmarks(directory(), "bookmarks");
  EXPECT_EQ(bookmarks.get("todos").value(), Value(Dictionary{}));
  EXPECT_EQ(bookmarks.call("storage", "keys").value(), Value(Value::Array{}));
  ASSERT_TRUE(bookmarks.set("todos", "[]").ok());
  // `clear` answers how many keys it removed, here the one just set; the check after it shows that
  // the other extension's value survives.
  EXPECT_EQ(bookmarks.call("storage", "clear").value(), Value(1));
  EXPECT_EQ(again.get("todos").value(), stored(R"([{"title":"milk","done":false}])"));
}

TEST_F(ExtensionStorageTest, BadArgumentsAndAnExtensionNameThatCannotNameAStoreFailTheCall) {
  Host todo(directory(), "todo");
  struct Case {
    const char* method;
    Dictionary arguments;
    const char* failure;
  };
  // The long key has 1025 bytes, one over the limit. Each text is matched as a substring, so a
  // case names only the part of the message that tells the failures apart.
  const Case cases[] = {
      {"get", {}, "storage.get needs a string \"key\""},
      {"set", {{"key", "k"}}, "storage.set needs a string \"json\""},
      {"set", {{"key", "k"}, {"json", "{not json"}}, "The value of \"k\" is not JSON"},
      {"set", {{"key", ""}, {"json", "1"}}, "A storage key must not be empty"},
      {"set", {{"key", std::string(1025, 'k')}, {"json", "1"}}, "at most 1024 bytes"},
      {"remove", {{"key", 3}}, "storage.remove needs a string \"key\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    auto answer = todo.call("storage", c.method, c.arguments);
    ASSERT_FALSE(answer.ok());
    EXPECT_THAT(answer.error().localizedDescription(), HasSubstr(c.failure));
  }
  // Building the host with this name succeeds; the failure shows up as the answer to the first
  // call that needs the store.
  Host escaping(directory(), "../../escape");
  auto answer = escaping.set("k", "1");
  ASSERT_FALSE(answer.ok());
  EXPECT_THAT(answer.error().localizedDescription(),
              HasSubstr("The storage of ../../escape cannot be opened"));
}

TEST_F(ExtensionStorageTest, TheQuotaCountsKeysAndTextsAndRefusesWhatWouldPassIt) {
  Host todo(directory(), "todo", /*quota=*/100);
  // One byte of key plus 90 of text, as the two quotes count along with the 88 letters.
  ASSERT_TRUE(todo.set("a", std::string("\"") + std::string(88, 'x') + "\"").ok());  // 91 bytes
  auto refused = todo.set("b", "123456789");                                         // +10
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().localizedDescription(),
              HasSubstr("The storage of todo is full: setting \"b\" would take it to 101 bytes, "
                        "over its quota of 100 bytes"));
  EXPECT_EQ(todo.get("b").value(), Value(Dictionary{}));
  // The key and eight digits add 9 to 91. Reaching the quota is allowed, passing it is not, and
  // the refused attempt before must not have been counted.
  EXPECT_TRUE(todo.set("b", "12345678").ok());  // exactly 100
  // Replacing a value counts the new size instead of the old one.
  EXPECT_TRUE(todo.set("a", "1").ok());
  // "a" now takes 2 bytes and "b" 9, so these 83 bring the total to 94. Were the old 91 bytes of
  // "a" still counted, this would be refused.
  EXPECT_TRUE(todo.set("c", std::string("\"") + std::string(80, 'y') + "\"").ok());

  // Keys removed by another store object (another process's `nimbrel
  // storage clear`) give their room back.
  Host filled(directory(), "full", /*quota=*/20);
  // 1 byte of key and 18 of text make 19 of 20, so the 2 bytes of "l" would give 21 and are
  // refused.
  ASSERT_TRUE(filled.set("k", "\"0123456789abcdef\"").ok());
  ASSERT_FALSE(filled.set("l", "1").ok());
  auto other = UserDefaults::open(extensionStorageDomain("full"), directory());
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE((*other)->removeAll().ok());
  // The same host that refused this call must now accept it, so its total has to follow what is in
  // the store and not a figure remembered from its own writes.
  EXPECT_TRUE(filled.set("l", "1").ok());
}

TEST_F(ExtensionStorageTest, ACorruptStoreFailsTheCallsAndTheHostCarriesOn) {
  auto path = UserDefaults::databasePath(extensionStorageDomain("todo"), directory());
  ASSERT_TRUE(path.ok());
  // A file of 4096 equal letters sits where the database belongs, so opening the store fails
  // before any key is looked at.
  ASSERT_TRUE(writeFileAtomically(*path, std::string(4096, 'Z')).ok());
  Host todo(directory(), "todo");
  for (const char* method : {"get", "set", "keys"}) {
    SCOPED_TRACE(method);
    // One set of arguments serves all three methods: it satisfies `get` and `set`, so the failure
    // comes from the store and not from a missing argument.
    auto answer = todo.call("storage", method, {{"key", "k"}, {"json", "1"}});
    ASSERT_FALSE(answer.ok());
    EXPECT_THAT(answer.error().localizedDescription(),
                HasSubstr("The storage of todo cannot be opened"));
    EXPECT_THAT(answer.error().localizedDescription(), HasSubstr(path->string()));
  }
  // The damage stays with one extension: another one in the same directory can still write.
  EXPECT_EQ(Host(directory(), "other").set("k", "1").value(), Value(true));
}

TEST_F(ExtensionStorageTest, AStoreThatCannotBeWrittenGivesTheExtensionAnErrorAndKeepsItsValues) {
  {
    Host todo(directory(), "todo");
    ASSERT_TRUE(todo.set("todos", "[1]").ok());
  }
  // Root passes every permission check, so the child runs as another user,
  // for whom the directory is read-only.
  ASSERT_EQ(::chmod(directory().c_str(), 0555), 0);
  auto path = UserDefaults::databasePath(extensionStorageDomain("todo"), directory());
  // The database file stays readable for other users, so the child can still get the old value and
  // fails only when it writes.
  ASSERT_EQ(::chmod(path->c_str(), 0644), 0);
  // Assertions made in a forked child would not reach the parent's test result, so each step has
  // its own exit status from 2 to 5, and 0 means that all passed.
  const int status = runInChild([this] {
    // The group is changed before the user, because a process that has given up root may no longer
    // change its group. Without root this step is skipped.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
    Host todo(directory(), "todo");
    auto kept = todo.get("todos");
    if (!kept.ok() || kept.value() != stored("[1]")) return 3;
    auto written = todo.set("todos", "[1,2]");
    if (written.ok()) return 4;
    const std::string text = written.error().localizedDescription();
    if (text.find("The storage of todo cannot be written") == std::string::npos) {
      // The exit status cannot carry the text, so the child prints it; stderr is unbuffered, so
      // `_exit` does not lose it.
      std::fprintf(stderr, "set: %s\n", text.c_str());
      return 5;
    }
    return 0;
  });
  // Write permission comes back before the status is checked, so the last host can open the store
  // and the scratch directory can be emptied.
  ASSERT_EQ(::chmod(directory().c_str(), 0700), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Host(directory(), "todo").get("todos").value(), stored("[1]"));
}

// Uses EXPECT because the ASSERT macros need a function that returns void. The error text after
// `<<` is evaluated only when the check fails, so `error()` is not called on a success.
std::vector<PreferenceDeclaration> declared(const char* json) {
  auto manifest = parseJSON(json);
  EXPECT_TRUE(manifest.ok());
  auto declarations = preferencesFromManifest(*manifest);
  EXPECT_TRUE(declarations.ok()) << declarations.error().localizedDescription();
  return declarations.ok() ? *declarations : std::vector<PreferenceDeclaration>{};
}

// The tests pick entries by position: 0 city, 1 unit, 2 days, 3 alerts, 4 apiKey. Only "unit" and
// "days" have defaults, so they alone have a value before anything is set.
constexpr const char* kWeatherPreferences = R"({"name": "weather", "preferences": [
  {"name": "city", "type": "text", "title": "City", "required": true},
  {"name": "unit", "type": "dropdown", "title": "Unit", "default": "metric",
   "options": [{"value": "metric", "title": "Metric"}, {"value": "imperial", "title": "Imperial"}]},
  {"name": "days", "type": "number", "title": "Days", "default": 3},
  {"name": "alerts", "type": "checkbox", "title": "Alerts"},
  {"name": "apiKey", "type": "password", "title": "API key", "required": true}]})";

TEST_F(ExtensionStorageTest,
       PreferencesAnswerValuesWithDefaultsAndReportChangesWithoutThePassword) {
  // The host and `values` get the same secret store, so a password set through one is visible to
  // the other. Over the same directory, `values` plays the part of a settings window outside the
  // host.
  auto secrets = std::make_shared<MemorySecretStore>();
  Host weather(directory(), "weather", std::nullopt, declared(kWeatherPreferences), secrets);
  auto values =
      PreferenceValues::open("weather", declared(kWeatherPreferences), secrets, directory());
  ASSERT_TRUE(values.ok());
  auto missing = (*values)->missingRequired();
  ASSERT_TRUE(missing.ok());
  // Both required entries lack a default and are unset, and they are listed in the order of their
  // declaration.
  ASSERT_EQ(missing->size(), 2u);
  EXPECT_EQ((*missing)[0]->name, "city");
  EXPECT_EQ((*missing)[1]->name, "apiKey");

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Value> events;
  auto answer = weather.call("preferences", "values", {}, [&](Result<CallbackParameters> event) {
    ASSERT_TRUE(event.ok());
    EXPECT_EQ(event->type, "changed");
    // `keepAlive` marks the event as one of a series: the call has its answer already and may
    // still deliver more.
    EXPECT_EQ(event->mode, CallbackMode::keepAlive);
    std::lock_guard lock(mutex);
    events.push_back(event->data.value_or(Value()));
    changed.notify_all();
  });
  EXPECT_EQ(answer.value(),
            Value(Dictionary{{"values", Dictionary{{"unit", "metric"}, {"days", 3}}}}));

  // A password's change is not announced (the keyring has no observers);
  // the next change carries it.
  ASSERT_TRUE((*values)->set((*values)->declarations()[4], Value("s3cret-key")).ok());
  ASSERT_TRUE((*values)->set((*values)->declarations()[0], Value("Kyiv")).ok());
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return !events.empty(); });
  }
  // Two values were set but one event came, as the password made none of its own. Its new value
  // still appears in the data below, while "changed" names just the city.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].description(),
            Value(Dictionary{{"values", Dictionary{{"city", "Kyiv"},
                                                   {"unit", "metric"},
                                                   {"days", 3},
                                                   {"apiKey", "s3cret-key"}}},
                             {"changed", Value::Array{"city"}}})
                .description());
  // A value of the wrong kind is refused; one stored behind the host's back
  // reads as the default.
  auto refused = (*values)->set((*values)->declarations()[1], Value("kelvin"));
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().localizedDescription(), HasSubstr("one of its options' values"));
  auto store = UserDefaults::open(extensionPreferencesDomain("weather"), directory());
  ASSERT_TRUE(store.ok());
  // Writes a text under the key of a number preference, going past the check in
  // `PreferenceValues::set`. Reading must then fall back to the default, 3.
  ASSERT_TRUE((*store)->set("preference_days", "many").ok());
  EXPECT_EQ((*values)->values()->find("days")->integerValue(), 3);
  // The password is in the secret store only.
  auto file = readFileData((*store)->path());
  ASSERT_TRUE(file.ok());
  // Searches the raw bytes of the database file, so a copy of the password outside the listed keys
  // would be found too.
  EXPECT_EQ(std::string(file->begin(), file->end()).find("s3cret-key"), std::string::npos);
  auto all = (*store)->dictionaryRepresentation();
  ASSERT_TRUE(all.ok());
  EXPECT_FALSE(all->contains("preference_apiKey"));
}

// A keyring nobody can reach.
class UnreachableSecretStore final : public SecretStore {
 public:
  Result<void> store(const Attributes&, const std::string&, const std::string&) override {
    return NimbrelError("No keyring can be reached");
  }
  // An error, unlike an empty optional, means that nobody knows whether a password exists; callers
  // have to keep the two apart.
  Result<std::optional<std::string>> lookup(const Attributes&) override {
    return NimbrelError("No keyring can be reached");
  }
  Result<void> remove(const Attributes&) override {
    return NimbrelError("No keyring can be reached");
  }
};

TEST_F(ExtensionStorageTest, AnUnreachableKeyringCostsThePasswordsOnly) {
  auto secrets = std::make_shared<UnreachableSecretStore>();
  Host weather(directory(), "weather", std::nullopt, declared(kWeatherPreferences), secrets);
  // The values are answered without the password and the call still succeeds, so an extension can
  // run with its other preferences.
  EXPECT_EQ(weather.call("preferences", "values").value(),
            Value(Dictionary{{"values", Dictionary{{"unit", "metric"}, {"days", 3}}}}));
  auto values =
      PreferenceValues::open("weather", declared(kWeatherPreferences), secrets, directory());
  ASSERT_TRUE(values.ok());
  auto refused = (*values)->set((*values)->declarations()[4], Value("key"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().localizedDescription(),
            "The password apiKey of weather was not kept: No keyring can be reached");
  // With the keyring out of reach, the question whether apiKey is missing has no answer, so the
  // whole query fails instead of listing it as unset.
  auto missing = (*values)->missingRequired();
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().localizedDescription(),
              HasSubstr("The password apiKey of weather cannot be read"));
}

TEST(ExtensionPreferencesTest, MalformedDeclarationsAreRefusedNamingTheEntry) {
  struct Case {
    const char* preferences;
    const char* failure;
  };
  // The expected texts carry the index of the entry at fault; for a name declared twice that is
  // the second entry, [1].
  const Case cases[] = {
      {R"({"x": 1})", "preferences must be an array"},
      {R"([{"type": "text", "title": "T"}])", "preferences[0].name must be a string"},
      {R"([{"name": "a b", "type": "text", "title": "T"}])", "preferences[0].name must be"},
      {R"([{"name": "a", "type": "colour", "title": "T"}])",
       "preferences[0].type must be one of text, password, checkbox, dropdown or number"},
      {R"([{"name": "a", "type": "text"}])", "preferences[0].title must be a string"},
      {R"([{"name": "a", "type": "text", "title": "T", "required": "yes"}])",
       "preferences[0].required must be true or false"},
      {R"([{"name": "a", "type": "dropdown", "title": "T"}])", "needs \"options\""},
      {R"([{"name": "a", "type": "dropdown", "title": "T", "options": [{"value": 1}]}])",
       "preferences[0].options[0] must be an object"},
      {R"([{"name": "a", "type": "number", "title": "T", "default": "3"}])",
       "preferences[0].default must be a number"},
      {R"([{"name": "a", "type": "password", "title": "T", "default": "x"}])",
       "not allowed for a password"},
      {R"([{"name": "a", "type": "text", "title": "T"}, {"name": "a", "type": "text", "title": "U"}])",
       "preferences[1].name a is declared twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferences);
    // `preferencesFromManifest` takes a whole manifest, so each fragment is wrapped in one with a
    // name.
    auto manifest =
        parseJSON(std::string(R"({"name": "x", "preferences": )") + c.preferences + "}");
    ASSERT_TRUE(manifest.ok());
    auto declarations = preferencesFromManifest(*manifest);
    ASSERT_FALSE(declarations.ok());
    EXPECT_THAT(declarations.error().localizedDescription(), HasSubstr(c.failure));
  }
  const auto weather = declared(kWeatherPreferences);
  ASSERT_EQ(weather.size(), 5u);
  // A number typed as text keeps its kind: "2.5" gives a fractional value and "7" a whole one,
  // while a word is refused.
  EXPECT_EQ(weather[2].valueFromText("2.5").value(), Value(2.5));
  EXPECT_EQ(weather[2].valueFromText("7").value(), Value(7));
  EXPECT_FALSE(weather[2].valueFromText("seven").ok());
  EXPECT_EQ(weather[3].valueFromText("on").value(), Value(true));
  // A dropdown accepts the value of one of its options, here "metric" or "imperial", and nothing
  // else.
  EXPECT_FALSE(weather[1].valueFromText("kelvin").ok());
}

}  // namespace
}  // namespace nimbrel

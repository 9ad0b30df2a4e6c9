/*
 * Runs the package loader and the multi-file reader against small files written to a scratch
 * directory, and checks what is delivered, on which queue and how often. The fixture writes a
 * bundle before each test; its helpers start a load through a temporary loader and return a
 * recorder that shares its state with the completion. Lookup failures are expected before the
 * loading call returns, while other results arrive only once the test drives the main queue.
 * Checks on logged errors first note the size of the process-wide log record and then look only at
 * what was added.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Errors/NimbrelError.h"
#include "NimbrelExtensions/Tests/Packaging/PackagingTestSupport.h"
#include "Packaging/FileLoading.h"
#include "Packaging/PackageLoader.h"
#include "URL/URL.h"

namespace nimbrel {
namespace {

using packaging_test::messagesSince;
using packaging_test::recorder;
using packaging_test::runMainUntil;
using packaging_test::writeFile;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

// The sha256 is just the text "d1", not the digest of the script written next to it. Loads still
// succeed and hand "d1" on, so these tests rely on loading without a comparison of digest and
// script.
constexpr const char* kManifest = R"({"name":"hello","hasUserInterface":false,"sha256":"d1"})";

// What a load delivered: its result, how often, whether on the main queue,
// and whether before the loading call returned. Shared with the completion,
// so a `Recorder` can be copied freely.
template <class T>
struct Delivery {
  // Empty until the first delivery. A later delivery would replace it, so a repeated completion
  // shows only in the count.
  std::optional<Result<T>> result;
  int count = 0;
  bool onMainQueue = false;
  bool duringCall = false;
  // True only while the loading call runs. The completion copies it into duringCall, which
  // separates an immediate failure from a queued result.
  bool inCall = false;
};

// Copies share one Delivery, so the recorder a helper returns still sees a result that arrives
// after the helper has ended.
template <class T>
struct Recorder {
  std::shared_ptr<Delivery<T>> delivery = std::make_shared<Delivery<T>>();

  // The closure holds the shared pointer and not the recorder itself, so a late delivery writes to
  // live memory even when this copy of the recorder is gone.
  std::function<void(Result<T>)> completion() const {
    return [delivery = delivery](Result<T> result) {
      ++delivery->count;
      delivery->result.emplace(std::move(result));
      delivery->onMainQueue = DispatchQueue::main().isCurrent();
      delivery->duringCall = delivery->inCall;
    };
  }
  bool delivered() const { return delivery->result.has_value(); }
  // Needs a delivery first: it dereferences the optional without a check, so tests wait for or
  // assert delivered() before calling it.
  const Result<T>& result() const { return *delivery->result; }
};

class PackageLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = directory_.path() / "Resources.bundle";
    writeFile(root_ / "Info.json", R"({"CFBundleIdentifier":"test.resources"})");
    // The two non-ASCII letters take two bytes each in UTF-8, so the content and digest checks
    // also cover text whose byte and character counts differ.
    writeFile(root_ / "api" / "index.js", "var api = 'ünïcode';\n");
    writeFile(root_ / "examples" / "hello" / "package.json", kManifest);
    writeFile(root_ / "examples" / "hello" / "index.js", "NimbrelExtension.main(() => {});");
  }

  // Builds a new bundle and loader for each call, so no loader is shared between two loads of a
  // test.
  PackageLoader loader() {
    auto bundle = Bundle::atPath(root_);
    EXPECT_TRUE(bundle.ok());
    return PackageLoader(std::move(bundle).value());
  }

  // The loader is a temporary that is destroyed at the end of its statement, before a queued
  // result can arrive. Tests using this helper therefore also depend on a load that outlives its
  // loader.
  Recorder<JavaScriptAPIFile> loadAPI() {
    Recorder<JavaScriptAPIFile> recorder;
    recorder.delivery->inCall = true;
    loader().loadJavaScriptAPI(recorder.completion());
    recorder.delivery->inCall = false;
    return recorder;
  }

  Recorder<ExtensionPackage> loadExample(std::string_view name) {
    Recorder<ExtensionPackage> recorder;
    // Set just before the call and cleared right after it. A completion run from the main queue
    // later finds it false, one run inside the call finds it true.
    recorder.delivery->inCall = true;
    loader().loadExamplePackage(name, recorder.completion());
    recorder.delivery->inCall = false;
    return recorder;
  }

  // The file URL text of a file of the bundle.
  std::string url(const std::filesystem::path& relative) const {
    return URL::fileURL((root_ / relative).string()).absoluteString();
  }

  // An error of another type fails the test with its description, but the text is still returned
  // so that the caller's comparison reports as well.
  static std::string failureText(const Error& error) {
    EXPECT_TRUE(error.is<NimbrelError>()) << error.description();
    return error.localizedDescription();
  }

  // GoogleTest creates a new fixture object for each test, so files that one test removes or
  // spoils are written again for the next.
  testing::ScratchDirectory directory_;
  std::filesystem::path root_;
};

TEST_F(PackageLoaderTest, LoadsTheAPIFileOnTheMainQueue) {
  auto load = loadAPI();
  // The test's own thread drives the main queue, and only inside runMainUntil, so nothing queued
  // there can have been delivered yet.
  EXPECT_FALSE(load.delivered());
  runMainUntil([&] { return load.delivered(); });
  EXPECT_TRUE(load.delivery->onMainQueue);
  ASSERT_TRUE(load.result().ok()) << load.result().error().description();
  EXPECT_EQ(load.result()->url.absoluteString(), url("api/index.js"));
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(load.result()->url.absoluteString().rfind("file:///", 0), 0u);
  EXPECT_EQ(load.result()->content, "var api = 'ünïcode';\n");
  // The digest every package start names in its record, made with the read;
  // the same read on the calling thread gives the same file.
  const std::string digest = "3228758c0db772b016294871c8c984939eef4c8ec2a332a97ab7500e700d4895";
  EXPECT_EQ(load.result()->sha256, digest);
  // This read returns its result directly, so no queue has to be driven.
  const auto read = loader().readJavaScriptAPI();
  ASSERT_TRUE(read.ok()) << read.error().description();
  EXPECT_EQ(read->content, load.result()->content);
  EXPECT_EQ(read->sha256, digest);
}

TEST_F(PackageLoaderTest, LoadsAnExamplePackageOnTheMainQueue) {
  auto load = loadExample("hello");
  runMainUntil([&] { return load.delivered(); });
  EXPECT_TRUE(load.delivery->onMainQueue);
  ASSERT_TRUE(load.result().ok()) << load.result().error().description();
  // Compares the whole package: name, user interface flag and digest as in the manifest, then the
  // script text unchanged.
  EXPECT_EQ(*load.result(),
            (ExtensionPackage{{"hello", false, "d1"}, "NimbrelExtension.main(() => {});"}));
  EXPECT_EQ(load.delivery->count, 1);
}

TEST_F(PackageLoaderTest, ResourcesMissingFromTheBundleFailAtOnceOnTheCallingThread) {
  // Leaves "hello" with a manifest but no script, the reverse of "noManifest" below. Either half
  // missing must fail the lookup.
  std::filesystem::remove(root_ / "examples" / "hello" / "index.js");
  std::filesystem::remove_all(root_ / "api");
  writeFile(root_ / "examples" / "noManifest" / "index.js", "");
  writeFile(root_ / "examples" / "nested" / "examples" / "hello" / "package.json", kManifest);
  // A complete package next to the bundle. From the examples directory, "../../outside" climbs
  // past the bundle's root to exactly this place, so that name has to fail although both files
  // exist.
  writeFile(root_.parent_path() / "outside" / "package.json", kManifest);
  writeFile(root_.parent_path() / "outside" / "index.js", "");

  auto api = loadAPI();
  // No queue is driven before this, so the failure has to be there already when the call returns.
  ASSERT_TRUE(api.delivered());
  EXPECT_TRUE(api.delivery->duringCall);
  EXPECT_EQ(failureText(api.result().error()), "Invalid API URL");
  EXPECT_THAT(api.result().error().as<NimbrelError>()->location(),
              EndsWith(" loadJavaScriptAPI(completion:)"));

  // Covers a half package, an unknown name, an empty name, a relative path out of the bundle and
  // an absolute path; they share one message and one location.
  for (const char* name : {"hello", "missing", "noManifest", "", "../../outside", "/etc"}) {
    SCOPED_TRACE(name);
    auto example = loadExample(name);
    ASSERT_TRUE(example.delivered());
    EXPECT_TRUE(example.delivery->duringCall);
    EXPECT_EQ(failureText(example.result().error()), "Invalid example package URLs");
    EXPECT_THAT(example.result().error().as<NimbrelError>()->location(),
                EndsWith(" loadExamplePackage(name:completion:)"));
  }
}

TEST_F(PackageLoaderTest, FilesThatAreReadButUnusableFailOnTheMainQueue) {
  writeFile(root_ / "api" / "index.js", "caf\xe9");  // Latin-1, not UTF-8
  writeFile(root_ / "examples" / "latin1" / "package.json", kManifest);
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so the script is read but cannot become text.
  // Its manifest is fine, which pins the failure on the script.
  writeFile(root_ / "examples" / "latin1" / "index.js", "\xff\xfe");
  // Valid JSON without the sha256 key: parsing succeeds and decoding the manifest fails.
  writeFile(root_ / "examples" / "noDigest" / "package.json",
            R"({"name":"x","hasUserInterface":true})");
  writeFile(root_ / "examples" / "noDigest" / "index.js", "");
  writeFile(root_ / "examples" / "notJSON" / "package.json", "name: x");
  writeFile(root_ / "examples" / "notJSON" / "index.js", "");

  auto api = loadAPI();
  auto latin1 = loadExample("latin1");
  auto noDigest = loadExample("noDigest");
  auto notJSON = loadExample("notJSON");
  // Unlike a failed lookup, a failure found in the contents must wait for the main queue. The
  // condition is true if even one load was delivered early.
  EXPECT_FALSE(api.delivered() || latin1.delivered() || noDigest.delivered() ||
               notJSON.delivered());
  runMainUntil([&] {
    return api.delivered() && latin1.delivered() && noDigest.delivered() && notJSON.delivered();
  });

  EXPECT_TRUE(api.delivery->onMainQueue);
  EXPECT_EQ(failureText(api.result().error()), "Could not load URL: " + url("api/index.js"));
  EXPECT_THAT(api.result().error().as<NimbrelError>()->location(),
              EndsWith(" loadJavaScriptAPI(completion:)"));

  // The message lists both files of the package, manifest first, though only the script is
  // unusable.
  EXPECT_EQ(failureText(latin1.result().error()), "Could not load URLs: [" +
                                                      url("examples/latin1/package.json") + ", " +
                                                      url("examples/latin1/index.js") + "]");
  // A missing key and text that is not JSON give the same message, so callers cannot tell them
  // apart by it.
  EXPECT_EQ(failureText(noDigest.result().error()), "Could not decode manifest");
  EXPECT_EQ(failureText(notJSON.result().error()), "Could not decode manifest");
  for (const auto* delivery :
       {latin1.delivery.get(), noDigest.delivery.get(), notJSON.delivery.get()}) {
    EXPECT_TRUE(delivery->onMainQueue);
    EXPECT_THAT(delivery->result->error().as<NimbrelError>()->location(),
                EndsWith(" loadExamplePackage(name:completion:)"));
  }
}

TEST_F(PackageLoaderTest, AnUnreadableFileIsLoggedOnceAndReportedByItsCaller) {
  // A directory where a file should be: found by the lookup, but reading it
  // fails whatever the test's privileges.
  std::filesystem::create_directories(root_ / "examples" / "unreadable" / "package.json");
  writeFile(root_ / "examples" / "unreadable" / "index.js", "");
  // The file must go first, because a directory cannot be created at a path where a regular file
  // stands.
  std::filesystem::remove(root_ / "api" / "index.js");
  std::filesystem::create_directories(root_ / "api" / "index.js");

  // The handler keeps records from earlier tests too, so the checks below count from this
  // position.
  const std::size_t start = recorder()->records().size();
  auto example = loadExample("unreadable");
  auto api = loadAPI();
  runMainUntil([&] { return example.delivered() && api.delivered(); });

  const std::string manifestURL = url("examples/unreadable/package.json");
  // The error names both URLs of the package, while the log below names only the manifest that
  // could not be read.
  EXPECT_EQ(failureText(example.result().error()), "Could not load URLs: [" + manifestURL + ", " +
                                                       url("examples/unreadable/index.js") + "]");
  EXPECT_EQ(failureText(api.result().error()), "Could not load URL: " + url("api/index.js"));
  auto errors = messagesSince(start, Logger::Level::error);
  // Sorting frees the check from the order in which the two loads log. The URLs share a prefix up
  // to "api" and "examples", so the API file comes first.
  std::sort(errors.begin(), errors.end());
  EXPECT_THAT(errors, ElementsAre("Could not load data for URL: " + url("api/index.js"),
                                  "Could not load data for URL: " + manifestURL));
}

TEST_F(PackageLoaderTest, LoadsStartedTogetherAllCompleteOnTheMainQueue) {
  writeFile(root_ / "examples" / "second" / "package.json",
            R"({"name":"second","hasUserInterface":true,"sha256":"d2"})");
  writeFile(root_ / "examples" / "second" / "index.js", "// second");
  std::vector<Recorder<ExtensionPackage>> loads;
  // Even indexes load "hello" and odd ones "second", so a result delivered to the wrong completion
  // shows up as a wrong name below.
  for (int i = 0; i < 8; ++i) loads.push_back(loadExample(i % 2 == 0 ? "hello" : "second"));
  runMainUntil([&] {
    return std::all_of(loads.begin(), loads.end(),
                       [](const auto& load) { return load.delivered(); });
  });
  for (std::size_t i = 0; i < loads.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(loads[i].delivery->onMainQueue);
    ASSERT_TRUE(loads[i].result().ok());
    EXPECT_EQ(loads[i].result()->manifest.name, i % 2 == 0 ? "hello" : "second");
    EXPECT_EQ(loads[i].delivery->count, 1);
  }
}

TEST_F(PackageLoaderTest, NeitherTheLoaderNorTheCompletionKeepsTheOwnerAlive) {
  // The service's pattern: the completion holds its owner weakly and does
  // nothing once the owner is gone.
  struct Owner {
    std::optional<Result<JavaScriptAPIFile>> loaded;
  };
  auto owner = std::make_shared<Owner>();
  auto witness = std::make_shared<int>(0);  // dies with the completion
  // Taken before the pointer is moved into the completion. After the move the test holds no strong
  // reference, so this expires only when the last copy of the completion is destroyed.
  const std::weak_ptr<int> completionAlive = witness;
  bool called = false;
  {
    PackageLoader temporary = loader();
    temporary.loadJavaScriptAPI([weakOwner = std::weak_ptr<Owner>(owner),
                                 witness = std::move(witness),
                                 &called](Result<JavaScriptAPIFile> result) {
      called = true;
      // The weak pointer is locked only at delivery. With the owner gone the result is dropped,
      // but `called` is still set so that the wait can end.
      if (auto strong = weakOwner.lock()) strong->loaded.emplace(std::move(result));
    });
  }  // the loader is gone before anything is delivered
  const std::weak_ptr<Owner> ownerAlive = owner;
  owner.reset();
  // Checked before the queue is driven: the pending completion must not be what keeps the owner
  // alive.
  EXPECT_TRUE(ownerAlive.expired());
  runMainUntil([&] { return called; });
  // Delivered once, to nobody, and the completion was let go afterwards.
  EXPECT_TRUE(completionAlive.expired());
}

TEST(LoadFiles, AnEmptyListCompletesOnTheMainQueueWithAnEmptyTable) {
  std::optional<FileTable> table;
  bool onMainQueue = false;
  loadFiles({}, [&](FileTable files) {
    table = std::move(files);
    onMainQueue = DispatchQueue::main().isCurrent();
  });
  // With nothing to read the completion could run at once, yet it must still arrive through the
  // main queue like any other.
  EXPECT_FALSE(table.has_value());
  runMainUntil([&] { return table.has_value(); });
  EXPECT_TRUE(onMainQueue);
  EXPECT_THAT(*table, IsEmpty());
}

TEST(LoadFiles, KeepsTheFilesThatCouldBeReadByPath) {
  testing::ScratchDirectory directory;
  const auto present = directory.path() / "a.txt";
  const auto empty = directory.path() / "empty.txt";
  const auto missing = directory.path() / "missing.txt";
  writeFile(present, "alpha");
  writeFile(empty, "");
  const std::size_t start = recorder()->records().size();
  std::optional<FileTable> table;
  // The missing file stands between two readable ones, so a reader that stopped at the first
  // failure would lose the last entry.
  loadFiles({present, missing, empty}, [&](FileTable files) { table = std::move(files); });
  runMainUntil([&] { return table.has_value(); });
  // An empty file has an entry with no bytes, whereas a missing file has no entry. Callers can
  // tell the two apart by looking up the path.
  EXPECT_EQ(*table, (FileTable{{present, packaging_test::bytesOf("alpha")}, {empty, Data()}}));
  EXPECT_THAT(messagesSince(start, Logger::Level::error),
              ElementsAre("Could not load data for URL: " +
                          URL::fileURL(missing.string()).absoluteString()));
}

}  // namespace
}  // namespace nimbrel

/*
 * These tests check the exact text that the console handler writes, by pointing it at a pipe and
 * comparing everything that comes out. Settings travel from a UserDefaults store through
 * LogSettings::read into a handler, which then filters and formats each record. Most tests build
 * their own settings, but the last one uses the process-wide settings that the default logger
 * takes from the standard store. That store is therefore prepared by a global environment before
 * the first test runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Defaults/UserDefaults.h"
#include "Logging/LogSettings.h"
#include "Logging/Logger.h"
#include "Logging/LoggingSystem.h"
#include "Logging/SimpleLogHandler.h"
#include "NimbrelKit/Tests/Logging/LogTestSupport.h"

namespace nimbrel {
namespace {

using testing::CapturePipe;
using testing::ScratchDirectory;
using Level = Logger::Level;
using V = Logger::MetadataValue;

const Logger::Category kExtensions{"Extensions", "\u2795"};
// Only the file name without its extension, PackageLoader, appears in the printed tag.
constexpr std::string_view kLoaderPath = "/w/NimbrelExtensions/Sources/Packaging/PackageLoader.cpp";

// The standard store of every test process lives in a temporary directory;
// the shared settings are read from it on their first need.
class StandardStoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The order matters: the directory must exist and the environment variable must name it before
    // the standard store is first requested below.
    directory_ = std::make_unique<ScratchDirectory>();
    ::setenv("NIMBREL_DEFAULTS_DIR", directory_->path().c_str(), 1);
    UserDefaults& store = UserDefaults::standard();
    // Level 1 is info. All three values differ from the defaults, so output that follows them
    // shows that the store was really read.
    ASSERT_TRUE(store.set(LogSettings::minimumLevelKey, 1).ok());
    ASSERT_TRUE(store.set(LogSettings::hideFilesAndLinesKey, true).ok());
    ASSERT_TRUE(store.set(LogSettings::useShortLogLevelsKey, true).ok());
  }

 private:
  // A member, not a local of SetUp, because the tests use the store in this directory after SetUp
  // has returned.
  std::unique_ptr<ScratchDirectory> directory_;
};
// The initializer registers the environment before main runs. GoogleTest takes ownership of the
// object and deletes it, so this pointer must not be deleted here.
[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StandardStoreEnvironment);

// A store in its own temporary directory, with `writes` applied.
struct StoreWithSettings {
  // Declared before the store because members are destroyed in reverse order: the store goes
  // first, while its directory object still exists.
  ScratchDirectory directory;
  std::unique_ptr<UserDefaults> store;

  explicit StoreWithSettings(const std::vector<std::pair<std::string_view, Value>>& writes) {
    auto opened = UserDefaults::open("nimbrel-log-tests", directory.path());
    if (!opened.ok()) ADD_FAILURE() << opened.error().description();
    store = std::move(opened.value());
    for (const auto& [key, value] : writes) EXPECT_TRUE(store->set(key, value).ok());
  }
};

// What a handler with `settings` writes for `records`, through a real pipe.
std::string consoleText(const LogSettings& settings,
                        const std::function<void(const SimpleLogHandler&)>& records) {
  // The handler writes to the pipe's descriptor, and finish comes last because it returns the text
  // collected from all records.
  CapturePipe pipe;
  const SimpleLogHandler handler(kExtensions, settings, ConsoleOutput(pipe.writeFd()));
  records(handler);
  return pipe.finish();
}

TEST(SimpleLogHandler, ConsoleExamplesWithSettingsFromAStore) {
  struct Example {
    std::string_view name;
    std::vector<std::pair<std::string_view, Value>> writes;
    Level level;
    std::optional<Logger::Metadata> metadata;
    std::string_view expected;
  };
  // Info has no symbol in its label, while warning and error do. Absent metadata prints nothing,
  // but an empty set prints braces with two spaces between them. Of the two metadata values only
  // the one marked public is readable.
  const Example examples[] = {
      {"default settings",
       {},
       Level::info,
       std::nullopt,
       "[Info] \u2795 Extensions [PackageLoader:42]: Loading package\n"},
      {"short levels, hidden files and lines",
       {{LogSettings::useShortLogLevelsKey, true}, {LogSettings::hideFilesAndLinesKey, true}},
       Level::info,
       std::nullopt,
       "[I] \u2795 Extensions: Loading package\n"},
      {"warning with metadata",
       {},
       Level::warning,
       Logger::Metadata{{"count", V::publicValue("3")}, {"path", "/tmp/demo"}},
       "[\u26A0\uFE0F Warning] \u2795 Extensions [PackageLoader:42]: Loading package "
       "{ count: 3, path: <redacted> }\n"},
      {"present but empty metadata",
       {},
       Level::error,
       Logger::Metadata{},
       "[\U0001F525 Error] \u2795 Extensions [PackageLoader:42]: Loading package {  }\n"},
  };
  for (const Example& example : examples) {
    SCOPED_TRACE(example.name);
    StoreWithSettings store(example.writes);
    const LogSettings settings = LogSettings::read(*store.store);
    EXPECT_EQ(consoleText(settings,
                          [&](const SimpleLogHandler& handler) {
                            handler.log(example.level, "Loading package", example.metadata,
                                        kLoaderPath, "load(name:)", 42);
                          }),
              example.expected);
  }
}

// A stored level lets itself and everything above it through, so 2 prints W and E. A missing
// value, 7 and -1 all behave like 0 and filter nothing.
TEST(SimpleLogHandler, StoredMinimumLevelFiltersRecords) {
  struct Case {
    std::optional<std::int64_t> stored;
    std::string_view printed;  // first letters of the levels that get through
  };
  const Case cases[] = {
      {std::nullopt, "DIWE"}, {0, "DIWE"}, {1, "IWE"}, {2, "WE"}, {3, "E"}, {7, "DIWE"},
      {-1, "DIWE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "missing");
    // Short levels and hidden file tags keep each line small and put the level letter directly
    // after the bracket, which the parsing below depends on.
    std::vector<std::pair<std::string_view, Value>> writes{
        {LogSettings::useShortLogLevelsKey, true}, {LogSettings::hideFilesAndLinesKey, true}};
    if (c.stored) writes.emplace_back(LogSettings::minimumLevelKey, *c.stored);
    StoreWithSettings store(writes);
    const std::string text = consoleText(LogSettings::read(*store.store), [](const auto& handler) {
      for (const Level level : Logger::allLevels) handler.log(level, "m", std::nullopt, "", "", 1);
    });
    std::string printed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      printed += line.substr(1, 1) == "D"                   ? "D"
                 : line.substr(1, 1) == "I"                 ? "I"
                 : line.find("\u26A0") != std::string::npos ? "W"
                                                            : "E";
    }
    EXPECT_EQ(printed, c.printed);
  }
}

TEST(SimpleLogHandler, LinesFromManyThreadsStayWhole) {
  // Lines longer than the pipe's atomic write size, so only the console
  // lock keeps them apart.
  constexpr int kThreads = 8;
  // Eight threads with 100 lines of about 6000 bytes make some 4.8 MB, much more than a pipe
  // normally buffers, so the text has to be drained while the threads are still writing.
  constexpr int kLines = 100;
  const std::string padding(6000, 'x');
  CapturePipe pipe;
  const Logger logger(std::make_shared<const SimpleLogHandler>(kExtensions, LogSettings{},
                                                               ConsoleOutput(pipe.writeFd())));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop changes it while earlier threads
    // are still running.
    threads.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n) {
        logger.info("t" + std::to_string(t) + " n" + std::to_string(n) + " " + padding,
                    std::nullopt, CallSite{"/w/Kit/Sources/Worker.cpp", "run", 7});
      }
    });
  }
  // Every writer must be done before finish is called, or the tail of the output could be missing.
  for (auto& thread : threads) thread.join();
  const std::string text = pipe.finish();

  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int n = 0; n < kLines; ++n) {
      expected.insert("[Info] \u2795 Extensions [Worker:7]: t" + std::to_string(t) + " n" +
                      std::to_string(n) + " " + padding);
    }
  }
  std::set<std::string> seen;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (expected.count(line) == 0) {
      ADD_FAILURE() << "broken line starting " << line.substr(0, 60);
      // One broken line is enough to fail, and stopping here avoids a flood of messages about the
      // lines after it.
      break;
    }
    seen.insert(line);
  }
  // Only expected lines enter the set, so equal sizes mean that all 800 different lines arrived
  // whole.
  EXPECT_EQ(seen.size(), expected.size());
}

// The default factory's handler reads the standard store (prepared by the
// environment above: minimum info, short levels, hidden files and lines)
// once, and writes to standard output; later store changes are not seen.
TEST(SimpleLogHandler, SharedSettingsAreReadOnceFromTheStandardStore) {
  CapturePipe pipe;
  // Text already buffered in stdout must leave before the descriptor is redirected, or it would
  // end up in the pipe and spoil the exact comparison.
  std::fflush(stdout);
  // Keeps the real standard output so that it can be put back after the capture.
  const int savedStdout = ::dup(STDOUT_FILENO);
  ASSERT_GE(savedStdout, 0);
  ASSERT_EQ(::dup2(pipe.writeFd(), STDOUT_FILENO), STDOUT_FILENO);

  const Logger enabled(Logger::Category::navigation(), "/w/Kit/Sources/A.cpp", true);
  const Logger disabled(Logger::Category::navigation(), "/w/Kit/Sources/A.cpp", false);
  enabled.debug("below the minimum");
  enabled.info("shown");
  disabled.error("from a disabled logger");
  // The settings have been used by now, so these writes must change nothing. If they were read
  // again, the next debug record would appear and the warning would be printed in its long form.
  UserDefaults& store = UserDefaults::standard();
  EXPECT_TRUE(store.set(LogSettings::minimumLevelKey, 0).ok());
  EXPECT_TRUE(store.set(LogSettings::hideFilesAndLinesKey, false).ok());
  EXPECT_TRUE(store.set(LogSettings::useShortLogLevelsKey, false).ok());
  enabled.debug("still below the minimum");
  enabled.warning("again");
  // Called without a second argument, description follows the shared settings too, so it gives the
  // short "I" although the store now asks for long names.
  const std::string_view label = description(Level::info);

  ::dup2(savedStdout, STDOUT_FILENO);
  ::close(savedStdout);
  // A pipe reports its end only once every copy of its write end is closed, so standard output is
  // restored before finish reads the rest.
  EXPECT_EQ(pipe.finish(),
            "[I] \U0001F9ED Navigation: shown\n"
            "[\u26A0\uFE0F] \U0001F9ED Navigation: again\n");
  EXPECT_EQ(label, "I");
}

}  // namespace
}  // namespace nimbrel

/*
 * Covers the logging front end: level values and their coding, categories derived from source
 * paths, metadata text with redaction, the logger's shortcuts, the choice of handler through the
 * logging system, file loggers and the printf format checker. Most logger tests put in a
 * RecordingHandler and then compare the records it collected. The logging system's factory is
 * shared by the whole process, so tests that replace it save the old one first and put it back
 * before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Coding/Decoder.h"
#include "Coding/Encoder.h"
#include "Foundation/Error.h"
#include "Logging/FileLogger.h"
#include "Logging/LogHandler.h"
#include "Logging/LogPaths.h"
#include "Logging/Logger.h"
#include "Logging/LoggerLevel+Coding.h"
#include "Logging/LoggingSystem.h"
#include "Logging/SimpleLogHandler.h"
#include "NimbrelKit/Tests/Logging/LogTestSupport.h"

namespace nimbrel {
namespace {

using testing::RecordingHandler;
using Level = Logger::Level;

TEST(LoggerLevel, RawValuesOrderAndBothColumns) {
  struct Case {
    Level level;
    std::int64_t raw;
    std::string_view long_;
    std::string_view short_;
  };
  // Debug and info shorten to a letter, warning and error to their symbol alone.
  const Case cases[] = {
      {Level::debug, 0, "Debug", "D"},
      {Level::info, 1, "Info", "I"},
      {Level::warning, 2, "\u26A0\uFE0F Warning", "\u26A0\uFE0F"},
      {Level::error, 3, "\U0001F525 Error", "\U0001F525"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.long_);
    // The cases must stay in the order of allLevels, because both are read with the same index.
    EXPECT_EQ(Logger::allLevels[i], c.level);
    EXPECT_EQ(Logger::rawValue(c.level), c.raw);
    EXPECT_EQ(Logger::levelFromRawValue(c.raw), c.level);
    EXPECT_EQ(description(c.level, false), c.long_);
    EXPECT_EQ(description(c.level, true), c.short_);
  }
  EXPECT_LT(Level::debug, Level::info);
  EXPECT_LT(Level::warning, Level::error);
  // 4 and -1 lie just outside the valid range of 0 to 3 and give no level instead of the nearest
  // one.
  EXPECT_EQ(Logger::levelFromRawValue(4), std::nullopt);
  EXPECT_EQ(Logger::levelFromRawValue(-1), std::nullopt);
}

TEST(LoggerLevel, CodesAsItsRawValue) {
  Encoder encoder;
  ASSERT_TRUE(encoder.encode(Level::warning).ok());
  // A level is coded as a bare integer, not as its name, so changing a raw value changes what
  // stored data means.
  EXPECT_EQ(encoder.value(), Value(2));
  const Value three(3);
  EXPECT_EQ(Decoder(three).decode<Level>().value(), Level::error);

  const Value four(4);
  const Result<Level> invalid = Decoder(four).decode<Level>();
  ASSERT_FALSE(invalid.ok());
  const auto* error = invalid.error().as<DecodingError>();
  ASSERT_NE(error, nullptr);
  // 4 is a proper integer but names no level, so the error is corrupt data and not a type
  // mismatch.
  EXPECT_EQ(error->kind(), DecodingError::Kind::dataCorrupted);
  EXPECT_EQ(error->context().debugDescription, "Cannot initialize Level from invalid Int value 4");
}

TEST(LoggerCategory, PredefinedCategories) {
  EXPECT_EQ(Logger::Category::navigation(), (Logger::Category{"Navigation", "\U0001F9ED"}));
  EXPECT_EQ(Logger::Category::userInteraction(),
            (Logger::Category{"User Interaction", "\U0001F446"}));
  // Categories are equal only if label and symbol both match.
  EXPECT_NE(Logger::Category::navigation(), (Logger::Category{"Navigation", "x"}));
}

TEST(LoggerCategory, PackageAndFileFollowThePathRules) {
  // The package is the path component right before the first "Sources" or "Tests", and the file
  // label is what follows the last slash. The short name is that label without ".cpp". For
  // "/w/App/Tests/Sources/x.cpp" this gives "App", "x.cpp" and "x".
  struct Case {
    std::string_view path;
    std::string_view packageLabel;
    std::string_view fileLabel;
    std::string_view shortName;
  };
  // A path that begins with "Sources" has no component in front of it and so no known package. A
  // path that ends in a slash still has its package but an empty file name.
  const Case cases[] = {
      {"/w/NimbrelKit/Sources/Promise/Promise.cpp", "NimbrelKit", "Promise.cpp", "Promise"},
      {"/w/NimbrelKit/Sources/Promise/Promise", "NimbrelKit", "Promise", "Promise"},
      {"/w/NimbrelKit/Tests/Logging/LoggerTests.cpp", "NimbrelKit", "LoggerTests.cpp",
       "LoggerTests"},
      // The first "Sources" or "Tests" decides, even when a later one exists.
      {"/w/App/Tests/Sources/x.cpp", "App", "x.cpp", "x"},
      {"Sources/Promise/Promise.cpp", "Unknown package", "Promise.cpp", "Promise"},
      {"/w/NimbrelKit/Promise/Promise.cpp", "Unknown package", "Promise.cpp", "Promise"},
      // Only whole components count.
      {"/w/Kit/MySources/a.cpp", "Unknown package", "a.cpp", "a"},
      // Every occurrence of the extension goes, the header's stays.
      {"/w/Kit/Sources/a.cpp.cpp", "Kit", "a.cpp.cpp", "a"},
      {"/w/Kit/Sources/Logger.h", "Kit", "Logger.h", "Logger.h"},
      {"/w/Kit/Sources/", "Kit", "", ""},
      {"", "Unknown package", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Logger::Category::package(c.path),
              (Logger::Category{std::string(c.packageLabel), "\U0001F4E6"}));
    EXPECT_EQ(Logger::Category::file(c.path),
              (Logger::Category{std::string(c.fileLabel), "\U0001F5D2"}));
    EXPECT_EQ(shortFileName(c.path), c.shortName);
  }
}

TEST(LoggerMetadata, TextSortsByKeyAndRedactsPrivateValues) {
  using V = Logger::MetadataValue;
  EXPECT_EQ(metadataText({{"b", V::publicValue("2")}, {"a", V::publicValue("1")}}),
            "{ a: 1, b: 2 }");
  // A value given as a plain string counts as private, so "/tmp/demo" is redacted without being
  // marked. Only values made with publicValue are shown.
  EXPECT_EQ(metadataText({{"path", "/tmp/demo"}, {"count", V::publicValue("3")}}),
            "{ count: 3, path: <redacted> }");
  EXPECT_EQ(metadataText({{"p", V::privateValue("secret")}}), "{ p: <redacted> }");
  // Each brace keeps its own space, which leaves two spaces when there are no entries.
  EXPECT_EQ(metadataText({}), "{  }");
  // Byte order: upper case before lower case, shorter prefix first.
  EXPECT_EQ(
      metadataText(
          {{"ab", V::publicValue("x")}, {"a", V::publicValue("y")}, {"B", V::publicValue("z")}}),
      "{ B: z, a: y, ab: x }");
}

// Shares one handler between the logger and the test, so the test can read what was logged.
// GoogleTest builds a new fixture for each test, so the records start out empty. The handler must
// be declared before the logger, whose initializer uses it.
class LoggerShortcuts : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
  Logger logger{handler};
};

TEST_F(LoggerShortcuts, LevelShortcutsPassMessageMetadataAndCallSite) {
  // Holds the line of the first call below. The four calls must stay on consecutive lines right
  // after it, since the last one is expected at line + 3.
  const std::uint32_t line = __LINE__ + 1;
  logger.debug("one");
  logger.info("two", Logger::Metadata{{"k", Logger::MetadataValue::publicValue("v")}});
  logger.warning("three", Logger::Metadata{});
  logger.error("four");
  const auto records = handler->records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].level, Level::debug);
  EXPECT_EQ(records[0].message, "one");
  // No metadata and empty metadata stay distinct: this call passed none, while the warning passed
  // an empty set and gets exactly that back.
  EXPECT_EQ(records[0].metadata, std::nullopt);
  EXPECT_EQ(records[0].file, __FILE__);
  // GoogleTest turns the test into a method named TestBody, which is the function name seen at the
  // call site.
  EXPECT_EQ(records[0].function, "TestBody");
  EXPECT_EQ(records[0].line, line);
  EXPECT_EQ(records[1].level, Level::info);
  EXPECT_EQ(records[1].metadata,
            (Logger::Metadata{{"k", Logger::MetadataValue::publicValue("v")}}));
  EXPECT_EQ(records[2].level, Level::warning);
  EXPECT_EQ(records[2].metadata, Logger::Metadata{});
  EXPECT_EQ(records[3].level, Level::error);
  EXPECT_EQ(records[3].line, line + 3);
}

TEST_F(LoggerShortcuts, ErrorShortcutsPutTheDescriptionInTheClear) {
  // The three parts show up in two texts: the description "Demo error 7: it broke" goes into the
  // metadata, and the message "it broke" is the localized description.
  const GenericError failure("Demo", 7, "it broke");
  logger.debug("d", failure);
  logger.info("i", failure);
  logger.warning("w", failure);
  logger.error("e", failure);
  logger.error(failure);
  const auto records = handler->records();
  ASSERT_EQ(records.size(), 5u);
  const Logger::Metadata expected{
      {"error", Logger::MetadataValue::publicValue("Demo error 7: it broke")}};
  // The error-only shortcut logs at the error level too, hence the second error entry.
  const Level levels[] = {Level::debug, Level::info, Level::warning, Level::error, Level::error};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].level, levels[i]);
    EXPECT_EQ(records[i].metadata, expected);
    EXPECT_TRUE(records[i].metadata->at("error").isPublic());
  }
  EXPECT_EQ(records[3].message, "e");
  // The error-only shortcut uses the localized description as the message.
  EXPECT_EQ(records[4].message, "it broke");
}

TEST_F(LoggerShortcuts, PrintfShortcutsFillTheFormatAndKeepTheCallSite) {
  // The "%s" inside this argument must come out unchanged, which shows that arguments are not read
  // as formats themselves.
  const std::string name = "%s from outside";
  const std::uint32_t line = __LINE__ + 1;
  logger.infof("%d packages, %s, %.2f%%, %zu, %c, %lld", 3, name, 0.5, std::size_t{7}, 'x', 9LL);
  // Without arguments the text is still treated as a format, so "%%" becomes a single percent
  // sign.
  logger.debugf("no arguments %%");
  logger.warningf("%5s|%-3d|%x", "ab", 4, 255u);
  logger.errorf("%s", std::string(300, 'y').c_str());
  const auto records = handler->records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].level, Level::info);
  EXPECT_EQ(records[0].message, "3 packages, %s from outside, 0.50%, 7, x, 9");
  EXPECT_EQ(records[0].metadata, std::nullopt);
  EXPECT_EQ(records[0].line, line);
  EXPECT_EQ(records[0].function, "TestBody");
  EXPECT_EQ(records[1].level, Level::debug);
  EXPECT_EQ(records[1].message, "no arguments %");
  EXPECT_EQ(records[1].line, line + 1);
  // "%5s" pads "ab" on the left to five characters, "%-3d" pads 4 on the right to three, and "%x"
  // writes 255 as ff.
  EXPECT_EQ(records[2].message, "   ab|4  |ff");
  EXPECT_EQ(records[3].level, Level::error);
  EXPECT_EQ(records[3].message, std::string(300, 'y'));  // longer than the stack buffer
}

TEST_F(LoggerShortcuts, MeasureRunsTheBlockOnceAndNeverLogs) {
  int runs = 0;
  bool messageEvaluated = false;
  const int value = logger.measure(
      [&] {
        messageEvaluated = true;
        return std::string("slow");
      },
      0.0, [&] { return ++runs * 10; });
  // The block returns 10 on its first run and would return 20 on a second, so the value alone
  // already shows a single run.
  EXPECT_EQ(value, 10);
  EXPECT_EQ(runs, 1);
  const auto finish = logger.measureAsync(
      [&] {
        messageEvaluated = true;
        return std::string("async");
      },
      0.0, true);
  // Ending the asynchronous measurement also leaves the message closure uncalled and the handler
  // without records.
  finish();
  EXPECT_FALSE(messageEvaluated);
  EXPECT_TRUE(handler->records().empty());
}

TEST(LoggingSystem, FactoryIsAskedAtConstructionOnly) {
  // Saved for the restore below. The factories set here capture locals by reference, so they must
  // be replaced before the test returns; an ASSERT in between could leave early and skip that.
  const LoggingSystem::Factory original = LoggingSystem::factory();
  auto first = std::make_shared<RecordingHandler>();
  auto second = std::make_shared<RecordingHandler>();
  std::string seenFile;
  // Starts as true so that the false given to the logger is seen to arrive.
  bool seenEnabled = true;
  LoggingSystem::setFactory([&](const Logger::Category& category, std::string_view file,
                                bool isEnabled) -> std::shared_ptr<const LogHandler> {
    EXPECT_EQ(category, Logger::Category::navigation());
    seenFile = std::string(file);
    seenEnabled = isEnabled;
    return first;
  });
  const Logger logger(Logger::Category::navigation(), "/x/Kit/Sources/A.cpp", false);
  LoggingSystem::setFactory([&](const Logger::Category&, std::string_view, bool) {
    // The cast gives the lambda the return type that the factory signature needs.
    return std::static_pointer_cast<const LogHandler>(second);
  });
  logger.info("kept");
  // A copy keeps the handler of its original and does not ask the factory again. So both messages
  // land in first, although second was already set when they were logged.
  const Logger copy = logger;
  copy.info("copied");
  LoggingSystem::setFactory(original);

  EXPECT_EQ(seenFile, "/x/Kit/Sources/A.cpp");
  EXPECT_FALSE(seenEnabled);
  EXPECT_EQ(first->records().size(), 2u);
  EXPECT_TRUE(second->records().empty());
}

TEST(LoggingSystem, DefaultFactoryGivesConsoleOrNoopHandlers) {
  const auto enabled = LoggingSystem::defaultFactory(Logger::Category::navigation(), "", true);
  const auto* console = dynamic_cast<const SimpleLogHandler*>(enabled.get());
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->category(), Logger::Category::navigation());
  const auto disabled = LoggingSystem::defaultFactory(Logger::Category::navigation(), "", false);
  // Disabled logging still yields a handler object, not a null pointer.
  EXPECT_NE(dynamic_cast<const NoopLogHandler*>(disabled.get()), nullptr);
}

// Constant initialization means no handler is made at program start; the factory is asked on first
// use. The test below must therefore be the first user in the process, as a later one would find
// the logger already made.
constinit FileLogger fileLogger(&Logger::Category::file);

TEST(FileLogger, IsMadeOnceOnFirstUseWithThisFilesPath) {
  const LoggingSystem::Factory original = LoggingSystem::factory();
  auto handler = std::make_shared<RecordingHandler>();
  std::atomic<int> made{0};
  LoggingSystem::setFactory([&](const Logger::Category& category, std::string_view file,
                                bool isEnabled) -> std::shared_ptr<const LogHandler> {
    // Atomic because the first use is raced by four threads, and a second call from another thread
    // is just what the count should reveal.
    ++made;
    EXPECT_EQ(category, (Logger::Category{"LoggerTests.cpp", "\U0001F5D2"}));
    EXPECT_EQ(file, __FILE__);
    EXPECT_TRUE(isEnabled);
    return handler;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int n = 0; n < 50; ++n) fileLogger->debug("tick");
    });
  }
  // All threads must be done before the factory is restored and the records are counted: 4 threads
  // with 50 messages each make 200.
  for (auto& thread : threads) thread.join();
  LoggingSystem::setFactory(original);

  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(handler->records().size(), 200u);
  // Dereferencing and get lead to the same logger, not to copies.
  EXPECT_EQ(&*fileLogger, &fileLogger.get());
}

// Valid formats compile (the consteval checker runs here); misuse is checked
// by the printf_format_misuse tests, which must fail to compile.
static_assert((PrintfFormat<int, const char*, double>("%d %s %f"), true));
// The star takes an int of its own for the width, so this one conversion uses up two arguments.
// The comma expression in each of these lines builds the format at compile time, drops it and
// hands true to static_assert.
static_assert((PrintfFormat<int, int>("%*d"), true));
static_assert((PrintfFormat<long, unsigned long long, std::size_t>("%ld %llu %zx"), true));
// "%s" accepts a std::string and a character array as well as a C string pointer.
static_assert((PrintfFormat<std::string, char[3], void*>("%s %s %p"), true));
// Types narrower than int are accepted where C's promotion to int makes them fit, such as bool for
// "%d".
static_assert((PrintfFormat<short, bool, char>("%hd %d %c"), true));
// A float is passed as a double and needs no length modifier, while a long double needs the L.
static_assert((PrintfFormat<float, long double>("%g %Lf"), true));
// "%%" takes no argument, so an empty argument list matches.
static_assert((PrintfFormat<>("100%% plain"), true));

}  // namespace
}  // namespace nimbrel

/*
 * These tests send records through the log handlers, the journal factories and the OSLog
 * operations, and check what reaches a sink or a console pipe. Most build a RecordingJournalSink,
 * hand it to a handler or log, then inspect copies of the stored records. One path goes from a
 * Logger level through a handler to an OSLogType; the other goes from a printf-style call or a
 * timed block straight to the sink. Later tests cover format filling and the level read from
 * UserDefaults. A sink can be disabled per type, and that must happen before the call it is meant
 * to silence.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Defaults/UserDefaults.h"
#include "Foundation/Error.h"
#include "Foundation/MonotonicClock.h"
#include "Journal/RecordingJournalSink.h"
#include "Logging/JournalLogging.h"
#include "Logging/LogSettings.h"
#include "Logging/MultiplexLogHandler.h"
#include "Logging/OSLog.h"
#include "Logging/OSLogHandler.h"
#include "Logging/SimpleLogHandler.h"
#include "Logging/UserDefaults+LogLevel.h"
#include "NimbrelKit/Tests/Logging/LogTestSupport.h"

namespace nimbrel {
namespace {

using Level = Logger::Level;
using V = Logger::MetadataValue;
using Record = RecordingJournalSink::Record;

const Logger::Category kExtensions{"Extensions", "\u2795"};
// The directory before Sources supplies the package "NimbrelKit", and the file name without its
// extension supplies the "Promise" seen in message tags.
constexpr std::string_view kPromisePath = "/w/NimbrelKit/Sources/Promise/Promise.cpp";

// Builds the expected subsystem the same way for all tests: prefix, dot, package. An empty package
// leaves the dot at the end.
std::string subsystem(std::string_view package) {
  return unifiedLogSubsystemPrefix() + "." + std::string(package);
}

// Levels shift upward on their way to the unified log: a warning is stored as type error, and an
// error as type fault. Code that filters stored records by type has to allow for this.
TEST(OSLogHandler, DropsDebugAndMapsEachOtherLevelToItsType) {
  struct Case {
    Level level;
    std::optional<OSLogType> type;  // nothing: dropped
  };
  const Case cases[] = {{Level::debug, std::nullopt},
                        {Level::info, OSLogType::info},
                        {Level::warning, OSLogType::error},
                        {Level::error, OSLogType::fault}};
  for (const Case& c : cases) {
    SCOPED_TRACE(description(c.level, false));
    // A new sink for each case means the size checks count only the record of that case.
    auto sink = std::make_shared<RecordingJournalSink>();
    const OSLogHandler handler(kExtensions, kPromisePath, sink);
    handler.log(c.level, "Resolved", std::nullopt, kPromisePath, "resolve", 42);
    const std::vector<Record> records = sink->records();
    if (!c.type) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    // The assertion ends the test on a wrong count, so the indexing below can't run past the end
    // of the vector.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, *c.type);
    EXPECT_EQ(records[0].message, "[Promise:resolve:42] Resolved");
    EXPECT_EQ(records[0].subsystem, subsystem("NimbrelKit"));
    EXPECT_EQ(records[0].category, "Extensions");  // the label, not the emoji
    EXPECT_EQ(records[0].codeFile, kPromisePath);
    EXPECT_EQ(records[0].codeLine, 42u);
    EXPECT_EQ(records[0].codeFunction, "resolve");
  }
}

// No component of this path is Sources or Tests, so there is no package to find. The subsystem is
// still formed, as the prefix followed by a dot and nothing else.
TEST(OSLogHandler, PathWithoutAPackageGivesABareDot) {
  auto sink = std::make_shared<RecordingJournalSink>();
  const OSLogHandler handler(kExtensions, "/tmp/loose/file.cpp", sink);
  EXPECT_EQ(handler.osLog().subsystem(), subsystem(""));
  EXPECT_EQ(handler.osLog().subsystem().back(), '.');
}

TEST(OSLogHandler, MetadataTextAndSkipOSLog) {
  struct Case {
    std::string_view name;
    std::optional<Logger::Metadata> metadata;
    std::optional<std::string_view> expected;  // nothing: not written
  };
  // Absent metadata adds nothing to the message, while empty metadata still adds braces with two
  // spaces between them. Entries come out in key order, so count precedes path although path is
  // listed first. A plain string value is private and shows as <redacted>; only values made with
  // publicValue appear. The skipOSLog key suppresses the record whether its value is public or
  // private, even beside other entries.
  const Case cases[] = {
      {"absent", std::nullopt, "[Promise:f:1] m"},
      {"empty", Logger::Metadata{}, "[Promise:f:1] m {  }"},
      {"public and private, by key",
       Logger::Metadata{{"path", "/tmp/secret"}, {"count", V::publicValue("3")}},
       "[Promise:f:1] m { count: 3, path: <redacted> }"},
      {"skipOSLog public", Logger::Metadata{{"skipOSLog", V::publicValue("yes")}}, std::nullopt},
      {"skipOSLog private", Logger::Metadata{{"skipOSLog", "yes"}, {"a", "b"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<RecordingJournalSink>();
    // The handler is a temporary, gone after this statement. The test keeps its own shared pointer
    // to the sink, so the records can still be read.
    OSLogHandler(kExtensions, kPromisePath, sink)
        .log(Level::error, "m", c.metadata, kPromisePath, "f", 1);
    const std::vector<Record> records = sink->records();
    if (!c.expected) {
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].message, *c.expected);
    }
  }
}

TEST(OSLogHandler, WritesNothingWhereTheSinkIsDisabled) {
  auto sink = std::make_shared<RecordingJournalSink>();
  // The switch applies to the journal type, not to the logger level. Info records are dropped
  // here, while the warning below passes because it is written as type error.
  sink->setEnabled(OSLogType::info, false);
  const OSLogHandler handler(kExtensions, kPromisePath, sink);
  handler.log(Level::info, "dropped", std::nullopt, kPromisePath, "f", 1);
  handler.log(Level::warning, "kept", std::nullopt, kPromisePath, "f", 2);
  const std::vector<Record> records = sink->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].codeLine, 2u);
}

TEST(MultiplexLogHandler, ConsoleAndUnifiedLogEachFilterForThemselves) {
  testing::CapturePipe pipe;
  auto sink = std::make_shared<RecordingJournalSink>();
  LogSettings settings;
  // This setting belongs to the console handler alone: the console text has no file tag, while the
  // journal message for the same record still begins with [Promise:f:2].
  settings.hideFilesAndLines = true;
  const MultiplexLogHandler multiplex({
      std::make_shared<const SimpleLogHandler>(kExtensions, settings,
                                               ConsoleOutput(pipe.writeFd())),
      std::make_shared<const OSLogHandler>(kExtensions, kPromisePath, sink),
  });
  // The multiplexer does no filtering of its own here. The debug record reaches both handlers; the
  // console prints it and the journal handler drops it.
  multiplex.log(Level::debug, "only on the console", std::nullopt, kPromisePath, "f", 1);
  EXPECT_TRUE(sink->records().empty());
  multiplex.log(Level::info, "both", std::nullopt, kPromisePath, "f", 2);
  EXPECT_EQ(pipe.finish(),
            "[Debug] \u2795 Extensions: only on the console\n[Info] \u2795 Extensions: both\n");
  ASSERT_EQ(sink->records().size(), 1u);
  EXPECT_EQ(sink->records()[0].message, "[Promise:f:2] both");

  // An empty handler list is valid, and logging to it simply returns.
  MultiplexLogHandler({}).log(Level::error, "nowhere", std::nullopt, kPromisePath, "f", 3);
}

TEST(MultiplexLogHandler, CallsItsHandlersInOrderWithTheSameArguments) {
  auto first = std::make_shared<testing::RecordingHandler>();
  auto second = std::make_shared<testing::RecordingHandler>();
  // The same handler is listed twice and must be called twice: duplicates are not merged, so first
  // ends up with two records and second with one.
  const MultiplexLogHandler multiplex({first, second, first});
  const Logger::Metadata metadata{{"k", V::publicValue("v")}};
  multiplex.log(Level::warning, "m", metadata, "/a/b.cpp", "fn", 7);
  ASSERT_EQ(first->records().size(), 2u);
  // Held by value, so the reference taken from it below stays valid for the rest of the test.
  const auto records = second->records();
  ASSERT_EQ(records.size(), 1u);
  const auto& record = records[0];
  EXPECT_EQ(record.level, Level::warning);
  EXPECT_EQ(record.message, "m");
  EXPECT_EQ(record.metadata, metadata);
  EXPECT_EQ(record.file, "/a/b.cpp");
  EXPECT_EQ(record.function, "fn");
  EXPECT_EQ(record.line, 7u);
}

TEST(JournalLogging, FactoriesGiveTheJournalHandlersToEnabledLoggersOnly) {
  // This shared pointer keeps the handler alive while the raw pointers from the casts below are in
  // use.
  const auto both = consoleAndJournalFactory(kExtensions, kPromisePath, true);
  const auto* multiplex = dynamic_cast<const MultiplexLogHandler*>(both.get());
  ASSERT_NE(multiplex, nullptr);
  ASSERT_EQ(multiplex->handlers().size(), 2u);
  EXPECT_NE(dynamic_cast<const SimpleLogHandler*>(multiplex->handlers()[0].get()), nullptr);
  const auto* journal = dynamic_cast<const OSLogHandler*>(multiplex->handlers()[1].get());
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(journal->osLog().subsystem(), subsystem("NimbrelKit"));
  // The factory receives no sink, so its handler must use the system one. The test only inspects
  // the handler and logs nothing through it.
  EXPECT_EQ(journal->osLog().sink(), JournalSink::system());

  EXPECT_NE(
      dynamic_cast<const OSLogHandler*>(journalFactory(kExtensions, kPromisePath, true).get()),
      nullptr);
  // Both factories have the same signature, which lets one loop call them through function
  // pointers. With enabled set to false each must return a NoopLogHandler, not an empty
  // multiplexer.
  for (const auto& factory : {&consoleAndJournalFactory, &journalFactory}) {
    EXPECT_NE(dynamic_cast<const NoopLogHandler*>(factory(kExtensions, kPromisePath, false).get()),
              nullptr);
  }
}

// The wrapped factory decides what a disabled logger gets. For an enabled logger its handler comes
// first and the journal handler second; for a disabled one its handler is returned as it is,
// without a multiplexer around it.
TEST(JournalLogging, WithJournalKeepsTheGivenConsoleHandler) {
  auto console = std::make_shared<testing::RecordingHandler>();
  const LoggingSystem::Factory factory =
      withJournal([console](const Logger::Category&, std::string_view, bool) { return console; });
  const auto enabled = factory(kExtensions, kPromisePath, true);
  const auto* multiplex = dynamic_cast<const MultiplexLogHandler*>(enabled.get());
  ASSERT_NE(multiplex, nullptr);
  ASSERT_EQ(multiplex->handlers().size(), 2u);
  EXPECT_EQ(multiplex->handlers()[0], console);
  EXPECT_NE(dynamic_cast<const OSLogHandler*>(multiplex->handlers()[1].get()), nullptr);
  EXPECT_EQ(factory(kExtensions, kPromisePath, false), console);
}

TEST(LogForFile, SubsystemFromTheDirectoryAndCategoryFromTheName) {
  struct Case {
    std::string_view path;
    std::string_view package;
    std::string_view category;
  };
  // The package is the component just before Sources or Tests, and is empty when there is none.
  // The category ends at the first dot of the file name, not the last: Promise+Chaining.test.cpp
  // gives Promise+Chaining.
  const Case cases[] = {
      {"/x/NimbrelKit/Sources/Promise/Promise.cpp", "NimbrelKit", "Promise"},
      {"/x/NimbrelKit/Tests/Logging/OSLogTests.cpp", "NimbrelKit", "OSLogTests"},
      {"/x/Kit/Sources/Promise/Promise+Chaining.test.cpp", "Kit", "Promise+Chaining"},
      {"/x/Kit/Sources/README", "Kit", "README"},  // a name without a dot
      {"/x/y/z.cpp", "", "z"},                     // neither Sources nor Tests
      {"Sources/a.cpp", "", "a"},                  // Sources is the first component
      {"/a/b/Tests", "", "Tests"},                 // the file name is no directory
      {"Promise.cpp", "", "Promise"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const OSLog log = logForFile(c.path);
    EXPECT_EQ(log.subsystem(), subsystem(c.package));
    EXPECT_EQ(log.category(), c.category);
  }
  // Without an argument the path is that of the calling file. The check relies on the build
  // passing a path in which NimbrelKit stands before Tests.
  const OSLog here = logForFile();
  EXPECT_EQ(here.category(), "OSLogTests");
  EXPECT_EQ(here.subsystem(), subsystem("NimbrelKit"));
}

TEST(OSLog, EachPrintfOperationWritesItsTypeWhenEnabled) {
  auto sink = std::make_shared<RecordingJournalSink>();
  const OSLog log("app.Kit", "Promise", sink);
  // The expected line of record i is this base plus i, so the five calls below must stay on
  // consecutive lines, with nothing inserted between them.
  const unsigned line = __LINE__ + 1;
  log.debug("%d", 1);
  log.info("%d", 2);
  log.notice("%d", 3);
  log.error("%d", 4);
  log.fault("%d", 5);
  const std::vector<Record> records = sink->records();
  ASSERT_EQ(records.size(), 5u);
  const OSLogType types[] = {OSLogType::debug, OSLogType::info, OSLogType::notice, OSLogType::error,
                             OSLogType::fault};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].type, types[i]);
    EXPECT_EQ(records[i].message, std::to_string(i + 1));
    EXPECT_EQ(records[i].subsystem, "app.Kit");
    EXPECT_EQ(records[i].category, "Promise");
    EXPECT_EQ(records[i].codeFile, __FILE__);
    EXPECT_EQ(records[i].codeLine, line + i);
  }

  // Disabling a type takes effect on a log that already exists, so the count stays at five.
  sink->setEnabled(OSLogType::notice, false);
  log.notice("%s", "dropped");
  EXPECT_EQ(sink->records().size(), 5u);
}

// Directives consume arguments from left to right, and "%%" consumes none. In the first check
// "demo" is shown, 3 is redacted and 50 fills the unannotated "%d".
TEST(PrintfFormat, PublicAndPrivateAnnotations) {
  const std::string name = "demo";
  EXPECT_EQ((PrintfFormat<std::string, int, int>("%{public}s has %{private}d items, %d%%")
                 .fill(name, 3, 50)),
            "demo has <redacted> items, 50%");
  EXPECT_EQ(PrintfFormat<const char*>("[%{private}s]").fill("/home/me/secret"), "[<redacted>]");
  // "*" arguments of a private directive are used up with it.
  EXPECT_EQ(
      (PrintfFormat<int, int, int, double>("%{private}*d|%{public}.*f").fill(5, 42, 2, 3.14159)),
      "<redacted>|3.14");
  // 2.25 is exact in binary, so rounding to one decimal is a tie and goes to the even digit,
  // giving 2.2 and not 2.3.
  EXPECT_EQ((PrintfFormat<long long, std::size_t, char, const wchar_t*, long double>(
                 "%{public}lld %{public}zu %{public}c %{public}ls %{public}.1Lf")
                 .fill(-9000000000LL, std::size_t{7}, 'x', L"wide", 2.25L)),
            "-9000000000 7 x wide 2.2");
  // All 64 bits are set, so sixteen digits are expected; an argument cut to 32 bits would print
  // only eight.
  EXPECT_EQ(PrintfFormat<unsigned long long>("%{public}llx").fill(0xFFFFFFFFFFFFFFFFULL),
            "ffffffffffffffff");
  EXPECT_EQ(PrintfFormat<int>("%{public}-4d|").fill(7), "7   |");
}

// The comma expression yields true, so what is tested is that the format can be constructed in a
// constant expression. In the second format the star takes the int and the directive itself takes
// the double.
static_assert((PrintfFormat<const char*, int>("%{public}s %{private}d"), true));
static_assert((PrintfFormat<int, double>("%{private}*.3f"), true));

TEST(OSLogMeasure, WritesOnlyWhenTheBlockTookLongerThanTheThreshold) {
  struct Case {
    double seconds;
    std::optional<std::string_view> expected;
  };
  // The comparison is strict: with a threshold of 0.5, a block of exactly 0.5 seconds writes
  // nothing, while 0.7 is written with six decimals.
  const Case cases[] = {{0.1, std::nullopt}, {0.5, std::nullopt}, {0.7, "[load] 0.700000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    auto sink = std::make_shared<RecordingJournalSink>();
    const OSLog log("app.Kit", "Promise", sink);
    // Time moves only when the block advances this clock, so the boundary case gives the same
    // answer on every run, without sleeping.
    ManualMonotonicClock clock;
    const int value = log.measure(clock, OSLogType::notice, "load", 0.5, [&] {
      clock.advance(c.seconds);
      return 42;
    });
    // The block's value must come back whether or not a record was written.
    EXPECT_EQ(value, 42);
    const std::vector<Record> records = sink->records();
    if (!c.expected) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, OSLogType::notice);
    EXPECT_EQ(records[0].message, *c.expected);
    EXPECT_EQ(records[0].codeFile, __FILE__);
  }
}

TEST(OSLogMeasure, AFailurePassesThroughUnloggedAndVoidBlocksAreTimed) {
  auto sink = std::make_shared<RecordingJournalSink>();
  const OSLog log("app.Kit", "Promise", sink);
  ManualMonotonicClock clock;
  // Five seconds is far beyond the 0.1 threshold, yet nothing is written, because a Result holding
  // an error is returned without a record.
  const Result<int> failed = log.measure(clock, OSLogType::error, "slow failure", 0.1, [&] {
    clock.advance(5);
    return Result<int>(GenericError("Test", 7, "broke"));
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().description(), GenericError("Test", 7, "broke").description());
  EXPECT_TRUE(sink->records().empty());

  // The clock already stands five seconds further on, but the record says 1.000000: only the time
  // spent inside the block counts.
  const Result<int> succeeded = log.measure(clock, OSLogType::error, "slow success", 0.1, [&] {
    clock.advance(1);
    return Result<int>(3);
  });
  EXPECT_EQ(succeeded.value(), 3);

  bool ran = false;
  log.measure(clock, OSLogType::info, "void", 0.1, [&] {
    ran = true;
    clock.advance(0.25);
  });
  EXPECT_TRUE(ran);

  // One second exceeds the threshold, so only the disabled type keeps this record out, and the
  // total below stays at two.
  sink->setEnabled(OSLogType::debug, false);
  log.measure(clock, OSLogType::debug, "disabled", 0.1, [&] { clock.advance(1); });

  const std::vector<Record> records = sink->records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "[slow success] 1.000000");
  EXPECT_EQ(records[1].message, "[void] 0.250000");
  EXPECT_EQ(records[1].type, OSLogType::info);
}

TEST(UserDefaultsLogLevel, ReadsTheStoredIntegerOnEveryAccess) {
  // The key is spelled out because values are stored under this exact text; a renamed key would
  // leave existing settings unread.
  EXPECT_EQ(nimbrelSimpleLoggerLevelKey, "nimbrelSimpleLoggerLevel");
  std::unique_ptr<UserDefaults> store = UserDefaults::inMemory("nimbrel-log-level-tests");
  struct Step {
    std::optional<std::int64_t> stored;  // nothing: the key is removed
    Level expected;
  };
  // Stored 0 to 3 mean debug, info, warning and error; a missing key, 7 and -1 all fall back to
  // debug. The steps share one store and their order matters: removing the key right after a
  // stored 2 must give debug again, which a remembered value would not.
  const Step steps[] = {{std::nullopt, Level::debug},
                        {2, Level::warning},
                        {3, Level::error},
                        {1, Level::info},
                        {7, Level::debug},
                        {-1, Level::debug},
                        {0, Level::debug},
                        {2, Level::warning},
                        {std::nullopt, Level::debug}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.stored ? std::to_string(*step.stored) : "removed");
    if (step.stored) {
      ASSERT_TRUE(store->set(nimbrelSimpleLoggerLevelKey, Value(*step.stored)).ok());
    } else {
      ASSERT_TRUE(store->remove(nimbrelSimpleLoggerLevelKey).ok());
    }
    EXPECT_EQ(nimbrelSimpleLoggerLevel(*store), step.expected);
  }
}

}  // namespace
}  // namespace nimbrel

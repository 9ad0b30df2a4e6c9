/*
 * Checks what happens to a reported error, missing value or info message: it reaches the installed
 * handler, or, for an offline error while the network filter is on, it becomes a log line instead.
 * The fixture collects reports through its own handler and counts log records from a mark set in
 * SetUp, because the log recorder is shared by the whole process. Tests then compare both lists,
 * so an error that was reported twice, or both reported and logged, would show.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Foundation/Result.h"
#include "Foundation/SystemError.h"
#include "Helpers/ErrorReporting/ErrorReporting.h"
#include "LogTestSupport/RecordingHandler.h"
#include "Logging/LoggingSystem.h"

namespace nimbrel {
namespace {

// Every logger of this process, the reporting file's own included, records
// into one handler; the category each logger was made with is kept too. Set
// at static initialisation, before any logger exists, as the factory must be.
struct LogCapture {
  std::shared_ptr<testing::RecordingHandler> handler =
      std::make_shared<testing::RecordingHandler>();
  std::vector<Logger::Category> categories;
};
// A function-local static is built on first use, so the factory can rely on it whatever the order
// of static initialisation.
LogCapture& logCapture() {
  static LogCapture capture;
  return capture;
}
// The lambda runs once, for its side effect; the bool only gives it something to initialise. The
// factory hands the same handler to each logger, so the category is noted here to tell them apart.
[[maybe_unused]] const bool kFactoryInstalled = [] {
  LoggingSystem::setFactory([](const Logger::Category& category, std::string_view, bool) {
    logCapture().categories.push_back(category);
    return std::static_pointer_cast<const LogHandler>(logCapture().handler);
  });
  return true;
}();

class ErrorReporting : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler holds a pointer to this fixture, so TearDown has to replace it before the
    // fixture is destroyed.
    Reporting::setHandler([this](const Reporting::Kind& kind) { reports.push_back(kind); });
    // Marks where this test's records begin, since those of earlier tests stay in the handler.
    logsBefore = logCapture().handler->records().size();
  }
  void TearDown() override {
    Reporting::setHandler([](const Reporting::Kind&) {});
  }

  std::vector<testing::RecordingHandler::Record> newLogs() const {
    // Takes one copy and slices that, so both iterators belong to the same vector. With 3 records
    // at SetUp and 5 now, the last 2 are returned.
    auto records = logCapture().handler->records();
    return {records.begin() + static_cast<std::ptrdiff_t>(logsBefore), records.end()};
  }

  std::vector<Reporting::Kind> reports;
  std::size_t logsBefore = 0;
};

TEST_F(ErrorReporting, MessageOnlyReportIsLocatedAtTheCaller) {
  // The report must stay on the very next line: a line put between them would make the expected
  // location wrong.
  const std::uint32_t line = __LINE__ + 1;
  reportError("Trying to set result of promise more than once");
  ASSERT_EQ(reports.size(), 1u);
  const NimbrelError* error = reports[0].errorValue();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->errorDescription(), "Trying to set result of promise more than once");
  EXPECT_EQ(error->underlying().kind(), NimbrelError::Underlying::Case::justMessage);
  // The location is the file's name without its directories, the line, and the calling function,
  // which is TestBody because gtest puts the body of a test in a method of that name.
  EXPECT_EQ(error->location(), "ErrorReportingTests.cpp:" + std::to_string(line) + " TestBody");
  EXPECT_TRUE(newLogs().empty());
}

TEST_F(ErrorReporting, UnderlyingErrorIsWrappedAndReportedOnce) {
  const NimbrelError cause("Cannot decode Settings");
  reportError("Cannot decode user defaults", cause);
  ASSERT_EQ(reports.size(), 1u);
  const NimbrelError* error = reports[0].errorValue();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->underlying().kind(), NimbrelError::Underlying::Case::both);
  EXPECT_EQ(error->errorDescription(), "Cannot decode user defaults");
  // The wrapper keeps the chain ID of its cause, so the two can be recognised as one error.
  EXPECT_EQ(error->chainID(), cause.chainID());
}

TEST_F(ErrorReporting, OfflineErrorsAreLoggedInsteadWhenFiltered) {
  // The filter is on by default. The log carries the general offline text and not the caller's
  // "Cannot refresh".
  reportError("Cannot refresh", URLError(URLError::networkConnectionLost));
  EXPECT_TRUE(reports.empty());
  const auto logs = newLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, Logger::Level::info);
  EXPECT_EQ(logs[0].message, "The Internet connection appears to be offline.");
  EXPECT_EQ(logs[0].metadata, std::nullopt);
  // The reporting file's own logger, with its package as the category.
  EXPECT_EQ(logCapture().categories.back(), (Logger::Category{"NimbrelKit", "\U0001F4E6"}));

  // Passing false turns the filter off: the same error now reaches the handler, and the log count
  // below stays at 1.
  reportError("Cannot refresh", Error(URLError(URLError::networkConnectionLost)), false);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].errorValue()->errorDescription(), "Cannot refresh");
  EXPECT_EQ(newLogs().size(), 1u);
}

TEST_F(ErrorReporting, MissingValueReportsAndReturnsTheFallback) {
  // The given value comes back unchanged, so the call can stand where the missing value was
  // needed. The name is optional and is added to the message after a colon.
  EXPECT_EQ(reportMissingValue(42, "count"), 42);
  EXPECT_EQ(reportMissingValue(std::string("fallback")), "fallback");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].errorValue()->errorDescription(), "Unexpected missing value: count");
  EXPECT_EQ(reports[1].errorValue()->errorDescription(), "Unexpected missing value");
  EXPECT_NE(reports[0].errorValue()->location().find("ErrorReportingTests.cpp:"),
            std::string::npos);
}

// Returning from a Result<int> function shows that the outcome converts to a failed Result of the
// caller's type.
Result<int> failingOperation(const NimbrelError& error) { return reportErrorAndThrow(error); }

TEST_F(ErrorReporting, ReportAndThrowReportsBeforeTheCallerSeesTheError) {
  const NimbrelError error("Cannot read version for bundle");
  const Result<int> result = failingOperation(error);
  ASSERT_FALSE(result.ok());
  const NimbrelError* raised = result.error().as<NimbrelError>();
  ASSERT_NE(raised, nullptr);
  // The returned and the reported error share one chain ID, so the caller holds the same error
  // that the handler saw.
  EXPECT_EQ(raised->chainID(), error.chainID());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].errorValue()->chainID(), error.chainID());

  // The network filter is on.
  const Result<int> offline =
      failingOperation(nimbrelError(URLError(URLError::notConnectedToInternet)));
  // Filtering changes only the reporting: the caller still gets the failure, while the report
  // count stays at 1 and one log line is added.
  EXPECT_FALSE(offline.ok());
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(newLogs().size(), 1u);
}

// Uses the very text that a filtered error is logged with, to show that info messages are passed
// on whatever they say.
TEST_F(ErrorReporting, InfoReachesTheHandlerUnfiltered) {
  reportInfo("The Internet connection appears to be offline.");
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_NE(reports[0].infoMessage(), nullptr);
  EXPECT_EQ(*reports[0].infoMessage(), "The Internet connection appears to be offline.");
  EXPECT_EQ(reports[0].errorValue(), nullptr);
  EXPECT_TRUE(newLogs().empty());
}

}  // namespace
}  // namespace nimbrel

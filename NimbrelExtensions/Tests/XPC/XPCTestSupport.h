#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bundle/Bundle.h"
#include "Dispatch/MainQueueDriver.h"
#include "Foundation/Value.h"
#include "LogTestSupport/RecordingHandler.h"
#include "Packaging/PackageLoader.h"
#include "TestSupport/ScratchDirectory.h"
#include "XPCTestSupport/FakeHost.h"

namespace nimbrel::xpc_test {

// Every logger of the test process records into this handler (installed by a
// global environment before any logger exists), and so do the link's
// diagnostic records, routed through the service's own logging.
std::shared_ptr<testing::RecordingHandler> recorder();

// A record reduced to what the tests compare.
struct Line {
  Logger::Level level;
  std::string message;
  std::string function;
  std::optional<std::string> error;  // the public "error" metadata, if any

  bool operator==(const Line&) const = default;
};
void PrintTo(const Line& line, std::ostream* out);

// The number of records so far, to look at a test's own records only.
std::size_t recordCount();
// The records made since `start` by source files whose name is `file`
// ("XPCExtensionAPI.cpp", ...); all files when empty.
std::vector<Line> linesSince(std::size_t start, std::string_view file = {});
// The messages of those records.
std::vector<std::string> messagesSince(std::size_t start, std::string_view file = {});

// Drives the main queue until `condition` holds; fails the test on time-out.
bool runMainUntil(const std::function<bool()>& condition);

// The API file of the test bundle: `NimbrelExtension.init` runs the entry
// point's `NimbrelExtension.main(environment)` when it defines one, then
// calls `done`; `NimbrelExtension.report(name, values)` sends the host app
// the message report.<name>(values) so tests see what JavaScript saw;
// `NimbrelExtension.service` is the service's control entry the file was
// lent (console, error, setTimer, clearTimer), handed on to the test's
// extensions.
extern const char* const kTestAPIFile;

// A loader of a bundle in a temporary directory holding api/index.js with
// `apiFile` (none when absent).
class TestBundle {
 public:
  explicit TestBundle(std::optional<std::string> apiFile = std::string(kTestAPIFile));
  PackageLoader loader() const;
  std::filesystem::path apiPath() const { return directory_.path() / "api" / "index.js"; }

 private:
  testing::ScratchDirectory directory_;
};

// The package data of an extension whose entry point is `entryPoint`.
Data packageData(const std::string& entryPoint);

}  // namespace nimbrel::xpc_test

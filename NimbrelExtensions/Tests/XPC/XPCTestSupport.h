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
#include "NimbrelKit/Tests/Logging/LogTestSupport.h"
#include "Packaging/PackageLoader.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol.h"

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
// the message report.<name>(values) so tests see what JavaScript saw.
extern const char* const kTestAPIFile;

// A loader of a bundle in a temporary directory holding api/index.js with
// `apiFile` (none when absent).
class TestBundle {
 public:
  explicit TestBundle(std::optional<std::string> apiFile = std::string(kTestAPIFile));
  PackageLoader loader() const;
  std::filesystem::path apiPath() const { return directory_.path() / "api" / "index.js"; }

 private:
  testing::TemporaryDirectory directory_;
};

// The package data of an extension whose entry point is `entryPoint`.
Data packageData(const std::string& entryPoint);

// The host app's side, recording what the service sends. Thread-safe: the
// service calls it from the main queue, JavaScript and connection queues.
class FakeHost final : public XPCNimbrelAPIProtocol {
 public:
  struct Dispatch {
    std::string nameSpace;
    std::string method;
    Dictionary arguments;
    std::string callbackId;
    Dictionary callbackInfo;
  };

  // What `dispatchMessage` does with the completion of a call that is not a
  // report; empty: keep it for `answer`.
  std::function<void(const Dispatch&, DispatchMessageCompletion&)> onDispatch;

  void ping() override;
  void dispatchMessage(std::string namespaceName, std::string method, Dictionary arguments,
                       std::string callbackId, Dictionary callbackInfo,
                       DispatchMessageCompletion completion) override;

  int pings() const;
  // Calls other than reports, in order.
  std::vector<Dispatch> calls() const;
  // The arguments of the reports named `name`, in order, as text.
  std::vector<std::string> reports(const std::string& name) const;
  // Everything received, in order: "ping", "<ns>.<method>", "report.<name> <args>".
  std::vector<std::string> events() const;
  // Answers the kept completion of call `index`.
  void answer(std::size_t index, std::optional<Value> response, std::optional<Value> error);

 private:
  mutable std::mutex mutex_;
  int pings_ = 0;
  std::vector<Dispatch> calls_;
  std::vector<DispatchMessageCompletion> completions_;
  std::vector<std::pair<std::string, std::string>> reports_;
  std::vector<std::string> events_;
};

}  // namespace nimbrel::xpc_test

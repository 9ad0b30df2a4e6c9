/*
 * Gives the XPC tests one shared log recorder, a way to drive the main queue, and bundles and
 * package data made on the spot. A global test environment sends the process's loggers and the
 * link's diagnostics to the recorder before the first test runs. A test notes the record count,
 * acts, and then reads the records from that index on, so the recorder is never cleared between
 * tests.
 */
#include "NimbrelExtensions/Tests/XPC/XPCTestSupport.h"

#include "Logging/LoggingSystem.h"
#include "XPC/LinkDiagnosticsLogging.h"

namespace nimbrel::xpc_test {
namespace {

class RecordingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The category and the other arguments are ignored: every logger gets the same handler, which
    // keeps all records in one sequence that an index can cut.
    LoggingSystem::setFactory([](const Logger::Category&, std::string_view,
                                 bool) -> std::shared_ptr<const LogHandler> { return recorder(); });
    installLinkDiagnosticsLogging();
  }
};
// Initialising this variable registers the environment before main runs the tests. GoogleTest
// takes ownership of the object, so it must not be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new RecordingEnvironment);

void writeFile(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Escapes quotes, backslashes and newlines only, so the text must hold no other control
// characters, such as tabs, or the result is not valid JSON. For example, a"b becomes "a\"b".
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::shared_ptr<testing::RecordingHandler> recorder() {
  // A function-local static is built on first use, so the handler exists whichever static
  // initialiser or logger asks first.
  static const auto handler = std::make_shared<testing::RecordingHandler>();
  return handler;
}

void PrintTo(const Line& line, std::ostream* out) {
  *out << static_cast<int>(line.level) << " " << line.function << ": " << line.message;
  if (line.error) *out << " {error: " << *line.error << "}";
}

std::size_t recordCount() { return recorder()->records().size(); }

std::vector<Line> linesSince(std::size_t start, std::string_view file) {
  // Works on one snapshot, so records added meanwhile do not disturb the loop. A start at or past
  // its end gives an empty list.
  const auto records = recorder()->records();
  std::vector<Line> lines;
  for (std::size_t i = start; i < records.size(); ++i) {
    const auto& record = records[i];
    // Compares the last path component only, since records may carry a longer source path.
    if (!file.empty() && std::filesystem::path(record.file).filename() != file) continue;
    Line line{record.level, record.message, record.function, std::nullopt};
    if (record.metadata) {
      if (const auto found = record.metadata->find("error"); found != record.metadata->end()) {
        line.error = std::string(found->second.description());
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> messagesSince(std::size_t start, std::string_view file) {
  std::vector<std::string> messages;
  for (auto& line : linesSince(start, file)) messages.push_back(std::move(line.message));
  return messages;
}

bool runMainUntil(const std::function<bool()>& condition) {
  // The time-out is a non-fatal failure, so the caller goes on; wrap the call in ASSERT_TRUE where
  // the later steps need the condition.
  const bool held = runMainQueueUntil(condition, std::chrono::seconds(10));
  EXPECT_TRUE(held) << "timed out driving the main queue";
  return held;
}

const char* const kTestAPIFile = R"JS(var NimbrelExtension = {
  service: globalThis.__NimbrelService__,
  init: function (environment, done) {
    if (typeof NimbrelExtension.main === "function") NimbrelExtension.main(environment);
    done();
  },
  report: function (name, values) {
    __NimbrelAPI__("report", name, values, null, {}, null);
  },
};)JS";

TestBundle::TestBundle(std::optional<std::string> apiFile) {
  writeFile(directory_.path() / "Info.json", R"({"CFBundleIdentifier":"test.xpc.resources"})");
  // Without an API file the bundle still has its Info.json, so a test can meet a missing script
  // inside a bundle that opens.
  if (apiFile) writeFile(apiPath(), *apiFile);
}

PackageLoader TestBundle::loader() const {
  auto bundle = Bundle::atPath(directory_.path());
  EXPECT_TRUE(bundle.ok());
  return PackageLoader(std::move(bundle).value());
}

Data packageData(const std::string& entryPoint) {
  const std::string json = R"({"manifest":{"name":"test","hasUserInterface":false,"sha256":""},)"
                           R"("entryPoint":)" +
                           jsonString(entryPoint) + "}";
  return Data(json.begin(), json.end());
}

}  // namespace nimbrel::xpc_test

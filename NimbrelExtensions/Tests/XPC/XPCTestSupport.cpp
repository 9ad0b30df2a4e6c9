#include "NimbrelExtensions/Tests/XPC/XPCTestSupport.h"

#include "Logging/LoggingSystem.h"
#include "XPC/LinkDiagnosticsLogging.h"

namespace nimbrel::xpc_test {
namespace {

class RecordingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    LoggingSystem::setFactory([](const Logger::Category&, std::string_view,
                                 bool) -> std::shared_ptr<const LogHandler> { return recorder(); });
    installLinkDiagnosticsLogging();
  }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new RecordingEnvironment);

void writeFile(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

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
  static const auto handler = std::make_shared<testing::RecordingHandler>();
  return handler;
}

void PrintTo(const Line& line, std::ostream* out) {
  *out << static_cast<int>(line.level) << " " << line.function << ": " << line.message;
  if (line.error) *out << " {error: " << *line.error << "}";
}

std::size_t recordCount() { return recorder()->records().size(); }

std::vector<Line> linesSince(std::size_t start, std::string_view file) {
  const auto records = recorder()->records();
  std::vector<Line> lines;
  for (std::size_t i = start; i < records.size(); ++i) {
    const auto& record = records[i];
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
  const bool held = runMainQueueUntil(condition, std::chrono::seconds(10));
  EXPECT_TRUE(held) << "timed out driving the main queue";
  return held;
}

const char* const kTestAPIFile = R"JS(var NimbrelExtension = {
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

void FakeHost::ping() {
  std::lock_guard lock(mutex_);
  ++pings_;
  events_.push_back("ping");
}

void FakeHost::dispatchMessage(std::string namespaceName, std::string method, Dictionary arguments,
                               std::string callbackId, Dictionary callbackInfo,
                               DispatchMessageCompletion completion) {
  std::unique_lock lock(mutex_);
  if (namespaceName == "report") {
    const std::string text = Value(arguments).description();
    reports_.emplace_back(method, text);
    events_.push_back("report." + method + " " + text);
    return;
  }
  Dispatch call{namespaceName, method, std::move(arguments), std::move(callbackId),
                std::move(callbackInfo)};
  events_.push_back(namespaceName + "." + method);
  calls_.push_back(call);
  if (onDispatch) {
    auto handler = onDispatch;
    lock.unlock();
    handler(call, completion);
    lock.lock();
  }
  completions_.push_back(std::move(completion));
}

int FakeHost::pings() const {
  std::lock_guard lock(mutex_);
  return pings_;
}

std::vector<FakeHost::Dispatch> FakeHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeHost::reports(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> found;
  for (const auto& [reportName, text] : reports_) {
    if (reportName == name) found.push_back(text);
  }
  return found;
}

std::vector<std::string> FakeHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void FakeHost::answer(std::size_t index, std::optional<Value> response,
                      std::optional<Value> error) {
  DispatchMessageCompletion completion;
  {
    std::lock_guard lock(mutex_);
    completion = completions_.at(index);
  }
  completion(std::move(response), std::move(error));
}

}  // namespace nimbrel::xpc_test

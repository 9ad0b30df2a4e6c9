// bench_search_bridge: desktop search through the search bridge.
//
//   bench_search_bridge [--queries N] [--runs N] [--summary <file>]
//
// Installs the fruit list (offering search) and a slow extension (its filter
// handler busy for a second) into a private data home, puts the bridge's
// service file in a private XDG_DATA_DIRS, and runs itself again inside
// `dbus-run-session`, so the bus starts the bridge by activation. There it
// measures, after a warm-up:
//   - query to result set: GetInitialResultSet with a new text each time
//     (the text reaches the extension, which shows its filtered list), p50
//     and p99 over --queries calls, with the bridge's system calls per query
//     (perf stat -e raw_syscalls:sys_enter, when perf can count them);
//   - the same filter through `nimbrel run <package> --json --filter TEXT`
//     (a whole run: start, connect, load, filter), p50 and p99 over --runs,
//     and the ratio of the two medians;
//   - a query to the slow extension's runner: answered at the budget (250
//     ms), p50 and p99 of the whole call;
//   - a query to the fruit list's runner while one to the slow extension is
//     waiting, against the same alone: p50 of each and their ratio.
// With --summary, merges "search.bridge_query_p50_ms",
// "search.bridge_query_p99_ms", "search.bridge_query_syscalls",
// "search.run_json_p50_ms", "search.run_json_p99_ms",
// "search.run_json_ratio", "search.slow_p50_ms", "search.slow_p99_ms",
// "search.fast_alone_p50_ms", "search.fast_beside_slow_p50_ms" and
// "search.fast_beside_slow_ratio".
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "FileSystem/Files.h"
#include "FileSystem/TemporaryDirectory.h"
#include "Process/ProcessRunner.h"

extern char** environ;

namespace {

using nimbrel::bench::BenchResult;
using Clock = std::chrono::steady_clock;

constexpr const char* kBusName = "dev.nimbrel.Nimbrel.SearchBridge";
constexpr const char* kRoot = "/dev/nimbrel/Nimbrel/SearchBridge";
constexpr const char* kInnerVariable = "NIMBREL_BENCH_SEARCH_INNER";
constexpr const char* kTexts[] = {"sour",  "yellow", "green", "stone", "red",
                                  "sweet", "soft",   "juicy", "brown", "small"};

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string run(const std::vector<std::string>& command) {
  nimbrel::ProcessLaunch launch;
  launch.program = command.front();
  launch.arguments.assign(command.begin() + 1, command.end());
  launch.input = "";
  auto result = nimbrel::ProcessRunner::system().run(launch);
  if (!result || !result->succeeded()) return {};
  return result->output.empty() ? std::string("ok") : result->output;
}

// The outer half: the private directories and the extensions, then this
// program again under a fresh session bus.
BenchResult prepareAndRunInside(int argc, char** argv, std::string& failure) {
  auto scratch = nimbrel::TemporaryDirectory::create("bench-search-");
  if (!scratch) return BenchResult::failed(scratch.error().localizedDescription());
  const std::filesystem::path work = scratch->path();
  std::filesystem::create_directories(work / "run");
  std::filesystem::permissions(work / "run", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(work / "system/dbus-1/services");
  std::ofstream(work / "system/dbus-1/services" / (std::string(kBusName) + ".service"))
      << "[D-BUS Service]\nName=" << kBusName << "\nExec=" << SEARCH_BRIDGE_PATH << "\n";
  setenv("NIMBREL_RUNTIME_DIR", (work / "run").c_str(), 1);
  setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
  setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  setenv("NIMBREL_DEFAULTS_DIR", (work / "defaults").c_str(), 1);
  setenv("XDG_DATA_DIRS", (work / "system").c_str(), 1);
  setenv("NIMBREL_IDLE_EXIT_SECONDS", "5", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");

  // The fruit list, offering search; a slow extension beside it.
  const std::filesystem::path list = work / "src/list";
  std::filesystem::create_directories(list);
  std::filesystem::copy_file(std::filesystem::path(LIST_EXAMPLE_DIR) / "index.js",
                             list / "index.js");
  std::ofstream(list / "package.json")
      << R"({"name": "list", "hasUserInterface": true, "sha256": "", "search": true})";
  const std::filesystem::path slow = work / "src/slow";
  std::filesystem::create_directories(slow);
  std::ofstream(slow / "package.json")
      << R"({"name": "slow", "hasUserInterface": true, "sha256": "", "search": true})";
  std::ofstream(slow / "index.js") << R"(NimbrelExtension.main(async (nimbrel) => {
  const show = (items) => nimbrel.showList(items, { onFilter: (text) => {
    const end = Date.now() + 1000; while (Date.now() < end) {}
    show([{ id: text, title: text, subtitle: "late" }]);
  } });
  await show([{ id: "start", title: "Start", subtitle: "" }]);
});)";
  for (const auto& package : {list, slow}) {
    if (run({NIMBREL_PATH, "install", package.string()}).empty()) {
      return BenchResult::failed("nimbrel install " + package.string() + " failed");
    }
  }

  setenv(kInnerVariable, (work / "inner.json").c_str(), 1);
  std::vector<std::string> command = {"dbus-run-session", "--"};
  for (int index = 0; index < argc; ++index) command.emplace_back(argv[index]);
  // The inner run writes its figures to a file: the outer one reports them.
  std::vector<char*> pointers;
  for (auto& part : command) pointers.push_back(part.data());
  pointers.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawnp(&child, "dbus-run-session", nullptr, nullptr, pointers.data(), environ) != 0) {
    return BenchResult::failed("cannot start dbus-run-session (scripts/install-deps installs it)");
  }
  int status = 0;
  waitpid(child, &status, 0);
  auto text = nimbrel::readFileText(work / "inner.json");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !text) {
    failure = "the run inside the session bus failed";
    return BenchResult::failed(failure);
  }
  // "name value" lines.
  nimbrel::bench::Figures figures;
  std::size_t start = 0;
  while (start < text->size()) {
    const auto end = text->find('\n', start);
    const std::string line = text->substr(start, end - start);
    const auto space = line.find(' ');
    if (space != std::string::npos) {
      figures.emplace_back(line.substr(0, space), std::atof(line.c_str() + space + 1));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return BenchResult(std::move(figures));
}

// One call, synchronously; the time it took, or nothing on an error.
std::optional<double> call(GDBusConnection* bus, const char* path, const char* interface,
                           const char* method, GVariant* parameters,
                           std::string* answer = nullptr) {
  const auto start = Clock::now();
  GError* error = nullptr;
  GVariant* result =
      g_dbus_connection_call_sync(bus, kBusName, path, interface, method, parameters, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 30'000, nullptr, &error);
  const double took = millisecondsSince(start);
  if (result == nullptr) {
    std::fprintf(stderr, "%s: %s\n", method, error != nullptr ? error->message : "?");
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  if (answer != nullptr) {
    gchar* text = g_variant_print(result, FALSE);
    *answer = text;
    g_free(text);
  }
  g_variant_unref(result);
  return took;
}

GVariant* terms(const char* text) {
  const char* list[] = {text, nullptr};
  return g_variant_new("(^as)", list);
}

std::optional<double> shellQuery(GDBusConnection* bus, const char* text,
                                 std::string* answer = nullptr) {
  return call(bus, kRoot, "org.gnome.Shell.SearchProvider2", "GetInitialResultSet", terms(text),
              answer);
}

std::optional<double> runnerQuery(GDBusConnection* bus, const char* extension,
                                  const std::string& text, std::string* answer = nullptr) {
  const std::string path = std::string(kRoot) + "/Runner/" + extension;
  return call(bus, path.c_str(), "org.kde.krunner1", "Match", g_variant_new("(s)", text.c_str()),
              answer);
}

// The bridge's process, asked of the bus.
pid_t bridgePid(GDBusConnection* bus) {
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", kBusName), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (result == nullptr) return -1;
  guint32 pid = 0;
  g_variant_get(result, "(u)", &pid);
  g_variant_unref(result);
  return static_cast<pid_t>(pid);
}

// perf counting the system calls of `pid` until `stop`; -1 where perf
// cannot count them.
class SyscallCounter {
 public:
  SyscallCounter(pid_t pid, std::filesystem::path output) : output_(std::move(output)) {
    const std::string target = std::to_string(pid);
    std::vector<std::string> command = {
        "perf", "stat",          "-x", ",", "-e", "raw_syscalls:sys_enter", "-p", target,
        "-o",   output_.string()};
    std::vector<char*> pointers;
    for (auto& part : command) pointers.push_back(part.data());
    pointers.push_back(nullptr);
    if (posix_spawnp(&perf_, "perf", nullptr, nullptr, pointers.data(), environ) != 0) perf_ = -1;
    if (perf_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // attached
  }
  double stop() {
    if (perf_ <= 0) return -1;
    kill(perf_, SIGINT);
    int status = 0;
    waitpid(perf_, &status, 0);
    auto text = nimbrel::readFileText(output_);
    if (!text) return -1;
    const auto at = text->find("raw_syscalls:sys_enter");
    if (at == std::string::npos) return -1;
    const auto lineStart = text->rfind('\n', at);
    const std::string line = text->substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    if (line.find("<not") != std::string::npos) return -1;
    return std::atof(line.c_str());
  }

 private:
  std::filesystem::path output_;
  pid_t perf_ = -1;
};

int innerMain(const std::string& output, int queries, int runs) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return 1;
  // Warm: started, first lists shown.
  std::string answer;
  for (int tries = 0; tries < 100; ++tries) {
    if (!shellQuery(bus, "apple", &answer)) return 1;
    if (answer.find("list/apple") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (int tries = 0; tries < 100; ++tries) {
    if (!runnerQuery(bus, "slow", "", &answer)) return 1;
    if (answer.find("slow/start") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // Query to result set; every text differs from the one before.
  SyscallCounter counter(bridgePid(bus), std::filesystem::path(output).parent_path() / "perf.txt");
  std::vector<double> bridge;
  for (int index = 0; index < queries; ++index) {
    const char* text = kTexts[index % std::size(kTexts)];
    auto took = shellQuery(bus, text, &answer);
    if (!took || answer == "(@as [],)") {
      std::fprintf(stderr, "no results for %s: %s\n", text, answer.c_str());
      return 1;
    }
    bridge.push_back(*took);
  }
  const double syscalls = counter.stop();

  // The same filter through a whole `nimbrel run --json`.
  const std::string package =
      (std::filesystem::path(getenv("XDG_DATA_HOME")) / "nimbrel/extensions/list").string();
  std::vector<double> whole;
  for (int index = 0; index < runs; ++index) {
    const auto start = Clock::now();
    if (run({NIMBREL_PATH, "run", package, "--json", "--filter", kTexts[index % std::size(kTexts)]})
            .empty()) {
      return 1;
    }
    whole.push_back(millisecondsSince(start));
  }

  // The slow extension, and the fruit list beside it.
  std::vector<double> slow;
  std::vector<double> alone;
  std::vector<double> beside;
  for (int index = 0; index < runs; ++index) {
    // Alone and beside, the fruit list is given a text other than the one it
    // shows, so both go to the extension.
    const char* text = kTexts[(2 * index) % std::size(kTexts)];
    if (auto took = runnerQuery(bus, "list", text)) alone.push_back(*took);
    // The slow one is given a fresh text once it is done with the last.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // (One connection serves calls from several threads at once.)
    auto slowCall = std::async(std::launch::async, [&] {
      return runnerQuery(bus, "slow", std::string(text) + std::to_string(index));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (auto took = runnerQuery(bus, "list", kTexts[(2 * index + 1) % std::size(kTexts)])) {
      beside.push_back(*took);
    }
    if (auto took = slowCall.get()) slow.push_back(*took);
  }
  g_object_unref(bus);

  using nimbrel::bench::percentile;
  const double bridgeMedian = percentile(bridge, 50);
  const double wholeMedian = percentile(whole, 50);
  std::printf("query to result set through the bridge: p50 %.2f ms, p99 %.2f ms (%d queries)\n",
              bridgeMedian, percentile(bridge, 99), queries);
  if (syscalls >= 0) {
    std::printf("  the bridge's system calls: %.0f per query\n", syscalls / queries);
  } else {
    std::printf("  the bridge's system calls: not counted (perf cannot count them here)\n");
  }
  std::printf("the same filter through nimbrel run --json: p50 %.1f ms, p99 %.1f ms (%d runs)\n",
              wholeMedian, percentile(whole, 99), runs);
  std::printf("  run --json / bridge: %.1f\n", wholeMedian / bridgeMedian);
  std::printf("a query to the slow extension (budget 250 ms): p50 %.1f ms, p99 %.1f ms\n",
              percentile(slow, 50), percentile(slow, 99));
  std::printf(
      "the fruit list's runner alone: p50 %.2f ms; beside a waiting slow query: p50 %.2f ms"
      " (ratio %.2f)\n",
      percentile(alone, 50), percentile(beside, 50),
      percentile(beside, 50) / percentile(alone, 50));
  std::ofstream figures(output);
  figures << "search.bridge_query_p50_ms " << bridgeMedian << "\n"
          << "search.bridge_query_p99_ms " << percentile(bridge, 99) << "\n"
          << "search.bridge_query_syscalls " << (syscalls >= 0 ? syscalls / queries : -1) << "\n"
          << "search.run_json_p50_ms " << wholeMedian << "\n"
          << "search.run_json_p99_ms " << percentile(whole, 99) << "\n"
          << "search.run_json_ratio " << wholeMedian / bridgeMedian << "\n"
          << "search.slow_p50_ms " << percentile(slow, 50) << "\n"
          << "search.slow_p99_ms " << percentile(slow, 99) << "\n"
          << "search.fast_alone_p50_ms " << percentile(alone, 50) << "\n"
          << "search.fast_beside_slow_p50_ms " << percentile(beside, 50) << "\n"
          << "search.fast_beside_slow_ratio " << percentile(beside, 50) / percentile(alone, 50)
          << "\n";
  return figures ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int queries = 400;
  int runs = 20;
  if (const char* inner = std::getenv(kInnerVariable)) {
    // Inside the session bus: the options were checked outside.
    for (int index = 1; index + 1 < argc; ++index) {
      if (std::string(argv[index]) == "--queries")
        queries = std::max(1, std::atoi(argv[index + 1]));
      if (std::string(argv[index]) == "--runs") runs = std::max(1, std::atoi(argv[index + 1]));
    }
    return innerMain(inner, queries, runs);
  }
  nimbrel::bench::BenchOptions options;
  options.integer("queries", queries).integer("runs", runs);
  std::string failure;
  return nimbrel::bench::runBenchmark(argc, argv, "bench_search_bridge", options,
                                      [&] { return prepareAndRunInside(argc, argv, failure); });
}

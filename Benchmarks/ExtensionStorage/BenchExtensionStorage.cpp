// An extension's storage against the bare defaults store under it.
//
//   bench_extension_storage [--operations N] [--runs N] [--summary <file>]
//
// 1. "storage.set" and "storage.get" of a 200-byte JSON text dispatched
//    through a `NimbrelAPI` with the "storage" namespace (arguments, JSON
//    check, quota, key-value storage) against `UserDefaults::set` and
//    `fetch` of the same bytes on a store of its own.
// 2. The same from an extension: `nimbrel run --json` of a package whose
//    main times N awaited `nimbrel.storage.set` and `get` calls with
//    Date.now() (milliseconds over N calls), the link to
//    the service and back included.
//
// With --summary, merges "extension_storage.*" figures into the JSON object
// in <file>.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "API/ExtensionDataNamespaces.h"
#include "API/NimbrelAPI.h"
#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "Defaults/UserDefaults.h"
#include "FileSystem/TemporaryDirectory.h"
#include "Logging/LogHandler.h"
#include "Logging/LoggingSystem.h"
#include "Process/ProcessRunner.h"

namespace nimbrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Fractional seconds on the monotonic clock, so a change of the wall clock cannot distort a
// sample.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A minimal app manager to construct NimbrelAPI with; it overrides nothing but the name.
class NoAppManager final : public NimbrelAppManager {
 public:
  std::string applicationName() const override { return "bench"; }
};

// 205 bytes in all: 10 before the run of x, 180 in it and 15 after. The script in
// benchFromExtension stores an object with the same two fields, so both parts measure the same
// payload.
const std::string kJSON = "{\"title\":\"" + std::string(180, 'x') + "\",\"done\":false}";

// Times four loops in each run, dispatched set and get and then bare set and get, and compares
// their medians. Figures are appended only after all the calls have succeeded; otherwise failure
// is filled in and figures stays as it was.
void benchDispatch(const std::filesystem::path& directory, int operations, int runs,
                   Figures& figures, std::string& failure) {
  NimbrelAPI api(std::make_shared<NoAppManager>(), {});
  api.runningExtension()->setName("bench");
  api.registerNamespace(storageNamespace(api.runningExtension(), {directory, std::nullopt, {}}));
  auto bare = UserDefaults::open("bench.bare", directory);
  if (!bare) {
    failure = bare.error().localizedDescription();
    return;
  }
  // Built once outside the timed loops, so the bare side pays neither for the copy into Data nor
  // for a JSON check.
  const Value data(Data(kJSON.begin(), kJSON.end()));
  std::vector<double> sets, gets, bareSets, bareGets;
  bool ok = true;
  // One failed answer turns ok false for good. The loops do not wait for answers themselves, so a
  // sample covers the whole call only if the answer arrives before dispatchMessage returns.
  const auto answer = [&](Result<Value> result) { ok = ok && result.ok(); };
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    // Keys cycle through k0 to k99, so with 5000 operations each is set 50 times a run. After the
    // first hundred calls the sets overwrite existing entries, and the get loop asks for keys this
    // loop has just written.
    for (int i = 0; i < operations; ++i) {
      api.dispatchMessage(
          {"storage", "set", {{"key", "k" + std::to_string(i % 100)}, {"json", kJSON}}, "", {}},
          nullptr, answer);
    }
    sets.push_back(secondsSince(start) / operations);
    start = Clock::now();
    for (int i = 0; i < operations; ++i) {
      api.dispatchMessage({"storage", "get", {{"key", "k" + std::to_string(i % 100)}}, "", {}},
                          nullptr, answer);
    }
    gets.push_back(secondsSince(start) / operations);
    start = Clock::now();
    for (int i = 0; i < operations; ++i) {
      // Once ok is false the store is no longer called and the loop runs almost for free; the
      // check after the runs discards such samples.
      ok = ok && (*bare)->set("k" + std::to_string(i % 100), data).ok();
    }
    bareSets.push_back(secondsSince(start) / operations);
    start = Clock::now();
    for (int i = 0; i < operations; ++i) {
      ok = ok && (*bare)->fetch("k" + std::to_string(i % 100)).ok();
    }
    bareGets.push_back(secondsSince(start) / operations);
  }
  if (!ok) {
    failure = "a storage call failed";
    return;
  }
  // A ratio of medians, not a median of per-run ratios: 30 us against 20 us gives 1.50.
  const double setRatio = median(sets) / median(bareSets);
  const double getRatio = median(gets) / median(bareGets);
  std::printf("storage.set (dispatched): %.1f us, %.2fx the bare store's set (%.1f us)\n",
              median(sets) * 1e6, setRatio, median(bareSets) * 1e6);
  std::printf("storage.get (dispatched): %.1f us, %.2fx the bare store's fetch (%.1f us)\n",
              median(gets) * 1e6, getRatio, median(bareGets) * 1e6);
  figures.emplace_back("extension_storage.set_us", median(sets) * 1e6);
  figures.emplace_back("extension_storage.set_ratio", setRatio);
  figures.emplace_back("extension_storage.get_us", median(gets) * 1e6);
  figures.emplace_back("extension_storage.get_ratio", getRatio);
  figures.emplace_back("extension_storage.bare_set_us", median(bareSets) * 1e6);
  figures.emplace_back("extension_storage.bare_get_us", median(bareGets) * 1e6);
}

// Through the link: an extension awaiting each call, timed in JavaScript.
void benchFromExtension(const std::filesystem::path& directory, int operations, Figures& figures,
                        std::string& failure) {
  // The directory must exist first, because opening an ofstream does not create parent
  // directories.
  const std::filesystem::path package = directory / "bench-storage";
  std::filesystem::create_directories(package);
  // This stream and the next are temporaries, closed at the end of their statements, so both files
  // are complete on disk before the process starts.
  std::ofstream(package / "package.json")
      << R"({"name": "bench-storage", "hasUserInterface": false})";
  // The operation count is pasted in as the constant N. Date.now() counts whole milliseconds, so
  // one tick over 5000 calls shifts a result by 0.2 us; a small N makes the figures coarse. The
  // ping loop makes the same awaited round trip without naming a key or value, as a baseline for
  // the other two.
  std::ofstream(package / "index.js")
      << "const N = " << operations << ";\n"
      << "const value = { title: 'x'.repeat(180), done: false };\n"
         "NimbrelExtension.main(async (nimbrel) => {\n"
         "  let start = Date.now();\n"
         "  for (let i = 0; i < N; i++) await nimbrel.storage.set('k' + (i % 100), value);\n"
         "  const set = (Date.now() - start) / N;\n"
         "  start = Date.now();\n"
         "  for (let i = 0; i < N; i++) await nimbrel.storage.get('k' + (i % 100));\n"
         "  const get = (Date.now() - start) / N;\n"
         "  start = Date.now();\n"
         "  for (let i = 0; i < N; i++) await nimbrel.ping();\n"
         "  const ping = (Date.now() - start) / N;\n"
         "  console.log('timing ' + set + ' ' + get + ' ' + ping);\n"
         "});\n";
  ProcessLaunch launch;
  launch.program = NIMBREL_CLI_PATH;
  launch.arguments = {"run", package.string(), "--json", "--timeout", "300"};
  launch.input = "";
  // The three directory variables point into the scratch directory, which keeps the run's files
  // apart from the user's own.
  std::vector<std::string> environment = {
      "NIMBREL_RUNTIME_DIR=" + directory.string(), "XDG_STATE_HOME=" + directory.string(),
      "NIMBREL_DEFAULTS_DIR=" + (directory / "defaults").string(), "NIMBREL_IDLE_EXIT_SECONDS=1"};
  // getenv returns null for an unset variable, and a null pointer must not be appended to a
  // string.
  if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
  launch.environment = environment;
  auto ran = ProcessRunner::system().run(launch);
  if (!ran || !ran->succeeded()) {
    // If the process started but failed, its error output is the message; if there is no result at
    // all, the runner's error is.
    failure = "nimbrel run failed: " + (ran ? ran->errors : ran.error().localizedDescription());
    return;
  }
  // The script's console.log line is looked for in the error output, and text ahead of it is
  // skipped.
  const auto at = ran->errors.find("timing ");
  double set = 0, get = 0, ping = 0;
  // All three numbers must parse, so a line cut short is reported instead of leaving zeros in the
  // figures.
  if (at == std::string::npos ||
      std::sscanf(ran->errors.c_str() + at, "timing %lf %lf %lf", &set, &get, &ping) != 3) {
    failure = "no timing line from the extension: " + ran->errors;
    return;
  }
  // The script reports milliseconds per call: "timing 0.05 0.04 0.02" prints as 50.0, 40.0 and
  // 20.0 us.
  std::printf("from an extension: storage.set %.1f us, storage.get %.1f us, ping %.1f us a call\n",
              set * 1e3, get * 1e3, ping * 1e3);
  figures.emplace_back("extension_storage.extension_set_us", set * 1e3);
  figures.emplace_back("extension_storage.extension_get_us", get * 1e3);
  figures.emplace_back("extension_storage.extension_ping_us", ping * 1e3);
}

// Sets the log factory before any API object exists, then runs both parts in one scratch directory
// that outlives them. The runs count applies to the dispatch part alone; the extension makes a
// single pass.
BenchResult run(int operations, int runs) {
  // As in `nimbrel`, whose log file takes no debug records: none is built.
  LoggingSystem::setFactory(
      [](const Logger::Category&, std::string_view, bool) -> std::shared_ptr<const LogHandler> {
        return std::make_shared<const NoopLogHandler>();
      });
  auto scratch = TemporaryDirectory::create("bench-extension-storage-", "/tmp");
  if (!scratch) return BenchResult::failed(scratch.error().localizedDescription());
  Figures figures;
  std::string failure;
  benchDispatch(scratch->path(), operations, runs, figures, failure);
  // Skipped after a failure in the first part, so the first error text is the one returned.
  if (failure.empty()) benchFromExtension(scratch->path(), operations, figures, failure);
  return BenchResult(std::move(figures), std::move(failure));
}

}  // namespace
}  // namespace nimbrel::bench

int main(int argc, char** argv) {
  int operations = 5'000;
  int runs = 7;
  // The lambda captures both variables by reference, so it uses the values they hold when it is
  // called, not the defaults above.
  return nimbrel::bench::runBenchmark(
      argc, argv, "bench_extension_storage",
      nimbrel::bench::BenchOptions().integer("operations", operations).integer("runs", runs),
      [&] { return nimbrel::bench::run(operations, runs); });
}

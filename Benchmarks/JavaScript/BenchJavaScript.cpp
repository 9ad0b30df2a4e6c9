// Cost of one call of the native API function from JavaScript against one
// call of an empty JavaScript function.
//
//   bench_javascript [--calls N] [--rounds N] [--summary <file>]
//
// Both loops run inside one engine and build the same arguments an
// extension passes (namespace, method, an arguments object, no callback, a
// callbackInfo object, a completion function); the objects escape into a
// global in both loops so the JIT cannot drop them. The API side goes
// through the whole bridge: argument conversion, the call signature and its
// debug record (to a handler that drops it), the completion wrapper
// (protected, then released when the handler drops it) and the handler.
// The reference calls one of several distinct empty functions, so the call
// site stays a real call instead of being inlined away. Rounds of the two
// alternate and the median round of each is kept. Prints the figures and,
// with --summary, merges "javascript.api_call_ns", "javascript.empty_call_ns"
// and "javascript.api_call_ratio" into that JSON object file (created when
// missing).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "JSON/JSONParser.h"
#include "JSON/JSONWriter.h"
#include "JavaScript/JSEngine.h"
#include "Logging/LoggingSystem.h"

namespace nimbrel {
namespace {

using nimbrel::bench::median;

using Clock = std::chrono::steady_clock;

constexpr const char* kScript = R"JS(
var sink = [];
var empties = [];
for (var k = 0; k < 8; k++) empties.push(new Function('a', 'b', 'c', 'd', 'e', 'f', ''));
function done(response, error) {}
var Bench = {
  api: function (n) {
    for (var i = 0; i < n; i++) {
      var args = {count: i}, info = {};
      sink[i & 7] = args;
      __NimbrelAPI__('debug', 'ping', args, null, info, done);
    }
  },
  loop: function (n) {
    var sum = 0;
    for (var i = 0; i < n; i++) sum = (sum + i * 7) % 1000003;
    sink[0] = sum;
  },
  empty: function (n) {
    for (var i = 0; i < n; i++) {
      var args = {count: i}, info = {};
      sink[i & 7] = args;
      empties[i & 7]('debug', 'ping', args, null, info, done);
    }
  }
};
)JS";

double timedRound(JSEngine& engine, const char* function, int calls) {
  const auto start = Clock::now();
  (void)engine.call("Bench", function, {calls}, nullptr);
  const auto elapsed = Clock::now() - start;
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
         calls;
}

// One tight loop of pure JavaScript, in nanoseconds per iteration.
double timedLoop(JSEngine& engine, int iterations) {
  const auto start = Clock::now();
  (void)engine.call("Bench", "loop", {iterations}, nullptr);
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()) /
         iterations;
}

bench::BenchResult run(int calls, int rounds) {
  // Records are built as in the service but dropped, so no console output
  // is measured.
  LoggingSystem::setFactory(
      [](const Logger::Category&, std::string_view, bool) -> std::shared_ptr<const LogHandler> {
        return std::make_shared<const NoopLogHandler>();
      });

  // The watchdog's cost: the same work in an engine without the limit armed.
  JSLimits unlimited;
  unlimited.executionTimeLimit = std::chrono::milliseconds(0);
  JSEngine bare(unlimited);
  long bareHandled = 0;
  bare.setAPIHandler([&bareHandled](ExtensionCall, JSCallback, JSCompletion) { ++bareHandled; });
  bare.setSource(kScript, "bench://javascript.js");

  JSEngine engine;
  long handled = 0;
  engine.setAPIHandler([&handled](ExtensionCall, JSCallback, JSCompletion) { ++handled; });
  engine.setSource(kScript, "bench://javascript.js");

  timedRound(engine, "api", calls / 10);  // warm up both paths and the JIT
  timedRound(engine, "empty", calls / 10);
  timedRound(bare, "api", calls / 10);
  const int loopIterations = calls * 50;
  timedLoop(engine, loopIterations);
  timedLoop(bare, loopIterations);
  std::vector<double> api, empty, bareApi, loop, bareLoop;
  for (int round = 0; round < rounds; ++round) {
    empty.push_back(timedRound(engine, "empty", calls));
    api.push_back(timedRound(engine, "api", calls));
    bareApi.push_back(timedRound(bare, "api", calls));
    loop.push_back(timedLoop(engine, loopIterations));
    bareLoop.push_back(timedLoop(bare, loopIterations));
  }
  if (handled != static_cast<long>(calls / 10) + static_cast<long>(calls) * rounds) {
    return bench::BenchResult::failed("the handler saw " + std::to_string(handled) + " calls");
  }

  const double apiNs = median(api);
  const double emptyNs = median(empty);
  const double ratio = apiNs / emptyNs;
  std::printf("__NimbrelAPI__ call from JavaScript: %.1f ns\n", apiNs);
  std::printf("empty JavaScript function call:      %.1f ns\n", emptyNs);
  std::printf("ratio: %.1f\n", ratio);
  const double loopRatio = median(loop) / median(bareLoop);
  const double apiWatchdogRatio = apiNs / median(bareApi);
  std::printf("tight loop, watchdog armed / not armed:  %.3f (%.2f / %.2f ns per iteration)\n",
              loopRatio, median(loop), median(bareLoop));
  std::printf("API call, watchdog armed / not armed:    %.3f\n", apiWatchdogRatio);
  return {{{"javascript.api_call_ns", apiNs},
           {"javascript.empty_call_ns", emptyNs},
           {"javascript.api_call_ratio", ratio},
           {"javascript.watchdog_loop_ratio", loopRatio},
           {"javascript.watchdog_api_ratio", apiWatchdogRatio}}};
}

}  // namespace
}  // namespace nimbrel

int main(int argc, char** argv) {
  int calls = 20000;
  int rounds = 15;
  return nimbrel::bench::runBenchmark(
      argc, argv, "bench_javascript",
      nimbrel::bench::BenchOptions().integer("calls", calls).integer("rounds", rounds),
      [&] { return nimbrel::run(calls, rounds); });
}

// A 1 MB fetch from a loopback HTTP server: the "network" namespace end to
// end on the host (dispatch, permission check, the libcurl transport on its
// own thread, the answer as a link value) against curl's own transfer time
// (`curl -w %{time_total}`, so its process start is not counted) of the same
// URL from the same server, in the same run, the sides alternating.
//
// Usage: bench_fetch [--summary <file>] [--runs <n>] [--fetch-only]
// --fetch-only leaves curl out, so that `perf stat -e raw_syscalls:sys_enter
// -p PID` counts the system calls of the fetches alone.
// Figures: network.fetch_1mb_ms, network.curl_1mb_ms (medians) and
// network.fetch_ratio (ours over curl's; the goal is at most 1.5).

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "API/NimbrelAPI.h"
#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "HTTP/CurlHTTPTransport.h"
#include "HTTPTestSupport/LoopbackHTTPServer.h"
#include "HostAccess/HostAccessNamespaces.h"
#include "Process/ProcessRunner.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBodySize = 1'000'000;

class NoAppManager final : public nimbrel::NimbrelAppManager {
 public:
  std::string applicationName() const override { return "bench"; }
};

// One fetch through the dispatcher; the body's size, or nothing on failure.
std::optional<std::size_t> fetchOnce(const nimbrel::NimbrelAPI& api, const std::string& url) {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<nimbrel::Result<nimbrel::Value>> answer;
  api.dispatchMessage({"network", "fetch", {{"url", url}}, "ID", {}}, nullptr,
                      [&](nimbrel::Result<nimbrel::Value> result) {
                        std::lock_guard lock(mutex);
                        answer.emplace(std::move(result));
                        done.notify_one();
                      });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return answer.has_value(); });
  if (!*answer) return std::nullopt;
  const nimbrel::Value* body = answer->value().find("body");
  if (body == nullptr || body->stringValue() == nullptr) return std::nullopt;
  return body->stringValue()->size();
}

// curl's own time for the transfer, in seconds; nothing when it failed.
std::optional<double> curlOnce(const std::string& url) {
  nimbrel::ProcessLaunch launch;
  launch.program = "curl";
  launch.arguments = {"--silent",  "--show-error", "--output",
                      "/dev/null", "--write-out",  "%{time_total} %{size_download}",
                      url};
  launch.errors = nimbrel::OutputMode::inherit;
  auto ran = nimbrel::ProcessRunner::system().run(launch);
  if (!ran || !ran->succeeded()) return std::nullopt;
  double seconds = 0;
  unsigned long long size = 0;
  if (std::sscanf(ran->output.c_str(), "%lf %llu", &seconds, &size) != 2 || size != kBodySize) {
    return std::nullopt;
  }
  return seconds;
}

nimbrel::bench::BenchResult run(int runs, bool fetchOnly) {
  const std::string body(kBodySize, 'n');
  auto server = nimbrel::testing::LoopbackHTTPServer::start(
      [&body](const nimbrel::testing::LoopbackHTTPRequest&) {
        nimbrel::testing::LoopbackHTTPResponse response;
        response.body = body;
        return response;
      });
  if (!server) return nimbrel::bench::BenchResult::failed(server.error().localizedDescription());
  const std::string url = (*server)->url("/1mb");

  nimbrel::ExtensionPermissions permissions;
  permissions.network = {"127.0.0.1"};
  nimbrel::NimbrelAPI api(std::make_shared<NoAppManager>(), {});
  api.registerNamespace(nimbrel::networkNamespace(permissions, nimbrel::makeCurlHTTPTransport()));

  // Warm both sides (connection, page cache, libcurl's first use).
  if (fetchOnce(api, url) != kBodySize || (!fetchOnly && !curlOnce(url))) {
    return nimbrel::bench::BenchResult::failed("a warm-up fetch failed");
  }
  std::vector<double> ours, theirs;
  for (int at = 0; at < runs; ++at) {
    const auto start = Clock::now();
    if (fetchOnce(api, url) != kBodySize)
      return nimbrel::bench::BenchResult::failed("fetch failed");
    ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (fetchOnly) continue;
    const auto curl = curlOnce(url);
    if (!curl) return nimbrel::bench::BenchResult::failed("curl failed");
    theirs.push_back(*curl);
  }
  const double oursMs = nimbrel::bench::median(ours) * 1e3;
  if (fetchOnly) {
    std::printf("fetch of %zu bytes from 127.0.0.1, median of %d runs: %.3f ms\n", kBodySize, runs,
                oursMs);
    return {{{"network.fetch_1mb_ms", oursMs}}};
  }
  const double theirsMs = nimbrel::bench::median(theirs) * 1e3;
  const double ratio = oursMs / theirsMs;
  std::printf("fetch of %zu bytes from 127.0.0.1, median of %d runs\n", kBodySize, runs);
  std::printf("  network.fetch (dispatch to answer): %8.3f ms\n", oursMs);
  std::printf("  curl's own time_total:              %8.3f ms\n", theirsMs);
  std::printf("  ratio (fetch / curl): %.3f  (goal <= 1.5)\n", ratio);
  return {{{"network.fetch_1mb_ms", oursMs},
           {"network.curl_1mb_ms", theirsMs},
           {"network.fetch_ratio", ratio}}};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  bool fetchOnly = false;
  return nimbrel::bench::runBenchmark(
      argc, argv, "bench_fetch",
      nimbrel::bench::BenchOptions().integer("runs", runs).flag("fetch-only", fetchOnly),
      [&] { return run(runs, fetchOnly); });
}

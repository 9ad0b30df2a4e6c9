// bench_link: the link's `ping` round trip and pipelined throughput against
// a raw Unix-socket ping-pong of the same bytes, both between two processes,
// in the same run.
//
//   bench_link [--rounds N] [--batches N] [--calls N] [--summary <file>]
//
// Round trip: the client sends ping through XPCExtensionAPIProxy and the
// round ends when the reply ("pong") runs on the connection's queue; that
// reply sends the next ping, as a host app's code on that queue would. The
// raw side writes the request's 9 bytes and blocks reading the response's
// 10 bytes from a child that answers with plain read/write. Rounds of the
// two alternate in batches, so both see the same machine. A third figure
// waits for each reply on another thread (a condition variable), which adds
// the hand-off from the queue to that thread.
//
// Pipelined: 64 calls kept in flight (each reply sends one more) until
// --calls have been answered, against a raw client that keeps 64 requests
// in flight on a child answering whatever it reads in one write.
//
// Prints the machine's core count and load beside the figures (a ratio
// means little on a busy machine) and, with --summary, merges
// "link.ping_median_us", "link.ping_p99_us", "link.raw_median_us",
// "link.raw_p99_us", "link.ping_ratio" (goal: at most 2),
// "link.ping_waiting_thread_median_us", "link.pipelined_calls_per_s",
// "link.raw_pipelined_calls_per_s", "link.pipelined_ratio" and "link.load"
// into that JSON object file.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Benchmarks/Link/RawPingPong.h"
#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "Benchmarks/Support/MachineLoad.h"
#include "Dispatch/MainQueue.h"
#include "Link/Connection.h"
#include "Link/LinkMessage.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"

namespace {

using namespace nimbrel;
using SteadyClock = std::chrono::steady_clock;

constexpr int kInFlight = 64;

// The service end of the link benchmark: answers ping, ignores the rest.
class PingService final : public XPCExtensionAPIProtocol {
 public:
  void loadPackage(Data) override {}
  void callback(std::string, std::optional<std::string>, std::optional<Value>,
                std::optional<std::string>, std::optional<Value>) override {}
  void ping(PingReply reply) override { reply("pong"); }
  void close() override {}
};

[[noreturn]] void runLinkService(int fd) {
  auto connection = Connection::make(UniqueFd(fd), Connection::Role::accepted,
                                     {MessageDecoder::kDefaultMaximumMessageSize, "bench"});
  connection->setExportedObject(
      std::make_shared<XPCExtensionAPIExport>(std::make_shared<PingService>()));
  connection->setInvalidationHandler([] { ::_exit(0); });
  connection->resume();
  dispatchMain();
  ::_exit(0);
}

Data encode(const LinkMessage& message) {
  Data bytes;
  (void)appendLinkMessage(bytes, message);
  return bytes;
}

// Waits on the calling thread for a count that the connection's queue raises.
class Completion {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
    condition_.notify_one();
  }
  void waitFor(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [&] { return count_ >= count; });
  }
  std::uint64_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  std::uint64_t count_ = 0;
};

double microseconds(SteadyClock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

bench::BenchResult run(int rounds, int batches, int calls) {
  // The bytes of a ping request and its response, as the link sends them.
  const Data request = encode(LinkMessage::request(1, "ping", {}));
  const Data response = encode(LinkMessage::response(1, Value::Array{"pong"}));

  // Both children are forked before this process starts any thread.
  int linkFds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, linkFds) != 0) {
    return bench::BenchResult::failed(std::string("socketpair: ") + std::strerror(errno));
  }
  const pid_t linkChild = ::fork();
  if (linkChild == 0) {
    ::close(linkFds[0]);
    runLinkService(linkFds[1]);
  }
  ::close(linkFds[1]);
  bench::RawPingPong raw(request, response);
  const int rawFd = raw.fd();

  auto connection = Connection::make(UniqueFd(linkFds[0]), Connection::Role::client,
                                     {MessageDecoder::kDefaultMaximumMessageSize, "bench"});
  connection->resume();
  XPCExtensionAPIProxy service(connection->remoteObjectProxy(
      [](const Error& error) { std::fprintf(stderr, "link: %s\n", error.description().c_str()); }));

  // Chained rounds: each reply, on the connection's queue, starts the next.
  struct Chain {
    XPCExtensionAPIProxy* service;
    Completion done;
    std::vector<double> times;
    std::size_t left = 0;
    SteadyClock::time_point start;
    void next() {
      start = SteadyClock::now();
      service->ping([this](std::string) {
        times.push_back(microseconds(SteadyClock::now() - start));
        if (--left > 0) {
          next();
        } else {
          done.add();
        }
      });
    }
  } chain{&service, {}, {}, 0, {}};
  std::uint64_t chains = 0;
  auto linkRounds = [&](int count) {
    chain.left = static_cast<std::size_t>(count);
    chain.next();
    chain.done.waitFor(++chains);
  };
  Completion waited;
  auto waitingRound = [&]() -> double {
    const std::uint64_t before = waited.count();
    const auto start = SteadyClock::now();
    service.ping([&](std::string) { waited.add(); });
    waited.waitFor(before + 1);
    return microseconds(SteadyClock::now() - start);
  };
  std::vector<std::uint8_t> buffer(64 * 1024);
  bool rawOk = true;
  auto rawRound = [&]() -> double {
    const double time = raw.round();
    rawOk = rawOk && time >= 0;
    return time;
  };

  // Warm-up: threads, caches, allocator.
  linkRounds(500);
  for (int i = 0; i < 500; ++i) rawRound();
  chain.times.clear();

  std::vector<double> rawTimes;
  std::vector<double> waitingTimes;
  for (int batch = 0; batch < batches; ++batch) {
    linkRounds(rounds);
    for (int i = 0; i < rounds; ++i) rawTimes.push_back(rawRound());
    for (int i = 0; i < rounds / 4; ++i) waitingTimes.push_back(waitingRound());
  }

  // Pipelined: kInFlight calls outstanding until `calls` are answered.
  Completion pipelined;
  struct Pipeline {
    XPCExtensionAPIProxy* service;
    Completion* done;
    std::atomic<int> toSend{0};
    int answered = 0;  // on the connection's queue only
    int target = 0;
    void send() {
      service->ping([this](std::string) {
        if (++answered == target) done->add();
        if (toSend.fetch_sub(1) > 0) send();
      });
    }
  } pipeline{&service, &pipelined};
  pipeline.target = calls;
  pipeline.toSend = calls - kInFlight;
  const auto linkStart = SteadyClock::now();
  for (int i = 0; i < kInFlight; ++i) pipeline.send();
  pipelined.waitFor(1);
  const double linkSeconds = std::chrono::duration<double>(SteadyClock::now() - linkStart).count();

  Data inFlight;
  for (int i = 0; i < kInFlight; ++i)
    inFlight.insert(inFlight.end(), request.begin(), request.end());
  const auto rawStart = SteadyClock::now();
  rawOk = rawOk && bench::writeAll(rawFd, inFlight.data(), inFlight.size());
  int rawSent = kInFlight;
  int rawAnswered = 0;
  std::size_t partial = 0;
  std::vector<std::uint8_t> more;
  while (rawOk && rawAnswered < calls) {
    const ssize_t n = ::read(rawFd, buffer.data(), buffer.size());
    if (n <= 0) {
      rawOk = false;
      break;
    }
    const std::size_t total = partial + static_cast<std::size_t>(n);
    const int count = static_cast<int>(total / response.size());
    partial = total % response.size();
    rawAnswered += count;
    const int send = std::min(count, calls - rawSent);
    more.clear();
    for (int i = 0; i < send; ++i) more.insert(more.end(), request.begin(), request.end());
    rawSent += send;
    if (!more.empty()) rawOk = bench::writeAll(rawFd, more.data(), more.size());
  }
  const double rawSeconds = std::chrono::duration<double>(SteadyClock::now() - rawStart).count();
  if (!rawOk) return bench::BenchResult::failed("the raw ping-pong failed");

  connection->invalidate();
  int status;
  ::waitpid(linkChild, &status, 0);

  using bench::median;
  using bench::percentile;
  const double linkMedian = median(chain.times);
  const double rawMedian = median(rawTimes);
  const double ratio = linkMedian / rawMedian;
  const double linkRate = calls / linkSeconds;
  const double rawRate = calls / rawSeconds;
  std::printf("link ping round trip   median %8.2f us  p99 %8.2f us  (%zu rounds)\n", linkMedian,
              percentile(chain.times, 99), chain.times.size());
  std::printf("raw socket ping-pong   median %8.2f us  p99 %8.2f us  (%zu rounds)\n", rawMedian,
              percentile(rawTimes, 99), rawTimes.size());
  std::printf("ratio %.2f (goal <= 2)\n", ratio);
  std::printf("link ping, caller waiting on its own thread: median %8.2f us\n",
              median(waitingTimes));
  std::printf("pipelined (%d in flight): link %.0f calls/s, raw %.0f calls/s, ratio %.2f\n",
              kInFlight, linkRate, rawRate, rawRate / linkRate);
  if (bench::oneMinuteLoad() >= 1) {
    std::printf("note: load average >= 1; the ratios are not from a quiet machine\n");
  }
  return {{{"link.ping_median_us", linkMedian},
           {"link.ping_p99_us", percentile(chain.times, 99)},
           {"link.raw_median_us", rawMedian},
           {"link.raw_p99_us", percentile(rawTimes, 99)},
           {"link.ping_ratio", ratio},
           {"link.ping_waiting_thread_median_us", median(waitingTimes)},
           {"link.pipelined_calls_per_s", linkRate},
           {"link.raw_pipelined_calls_per_s", rawRate},
           {"link.pipelined_ratio", rawRate / linkRate},
           {"link.load", bench::oneMinuteLoad()}}};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 2000;
  int batches = 10;
  int calls = 200000;
  return bench::runBenchmark(argc, argv, "bench_link",
                             bench::BenchOptions()
                                 .integer("rounds", rounds)
                                 .integer("batches", batches)
                                 .integer("calls", calls, kInFlight),
                             [&] { return run(rounds, batches, calls); });
}

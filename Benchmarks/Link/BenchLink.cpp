// bench_link: the round trip of `ping(withReply:)` over the link against a
// raw Unix-socket ping-pong of the same bytes, both between two processes,
// in the same run.
//
//   bench_link [--rounds N] [--batches N] [--summary <file>]
//
// The link side sends ping through XPCExtensionAPIProxy and waits on the
// calling thread until the reply ("pong") has come back through the
// connection's queue: the whole path a host app's ping takes. The raw side
// writes the request's 9 bytes on a socket and blocks reading the
// response's 10 bytes from a child that answers with plain read/write.
// Rounds of the two alternate in batches, so both see the same machine.
// Prints the medians and, with --summary, merges "link.ping_median_us",
// "link.raw_median_us" and "link.ping_ratio" (goal: at most 2) into that
// JSON object file (created when missing).
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Benchmarks/Support/BenchStatistics.h"
#include "Benchmarks/Support/BenchSummary.h"
#include "Benchmarks/Support/MachineLoad.h"
#include "Dispatch/MainQueue.h"
#include "JSON/JSONParser.h"
#include "JSON/JSONWriter.h"
#include "Link/Connection.h"
#include "Link/LinkMessage.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"

namespace {

using nimbrel::bench::median;
using nimbrel::bench::mergeSummary;

using namespace nimbrel;
using SteadyClock = std::chrono::steady_clock;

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

bool readExactly(int fd, std::uint8_t* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const Data& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

Data encode(const LinkMessage& message) {
  Data bytes;
  (void)appendLinkMessage(bytes, message);
  return bytes;
}

[[noreturn]] void runRawService(int fd, const Data& request, const Data& response) {
  std::vector<std::uint8_t> buffer(request.size());
  while (readExactly(fd, buffer.data(), buffer.size())) {
    if (!writeAll(fd, response)) break;
  }
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  nimbrel::bench::printMachineLine();
  int rounds = 2000;
  int batches = 10;
  std::string summaryPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--batches" && i + 1 < argc) {
      batches = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--summary" && i + 1 < argc) {
      summaryPath = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_link [--rounds N] [--batches N] [--summary <file>]\n");
      return 2;
    }
  }

  // The bytes of a ping request and its response, as the link sends them.
  const Data request = encode(LinkMessage::request(1, "ping", {}));
  const Data response = encode(LinkMessage::response(1, Value::Array{"pong"}));

  // Both children are forked before this process starts any thread.
  int linkFds[2];
  int rawFds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, linkFds) != 0 ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, rawFds) != 0) {
    std::perror("socketpair");
    return 1;
  }
  const pid_t linkChild = ::fork();
  if (linkChild == 0) {
    ::close(linkFds[0]);
    ::close(rawFds[0]);
    ::close(rawFds[1]);
    runLinkService(linkFds[1]);
  }
  const pid_t rawChild = ::fork();
  if (rawChild == 0) {
    ::close(rawFds[0]);
    ::close(linkFds[0]);
    ::close(linkFds[1]);
    runRawService(rawFds[1], request, response);
  }
  ::close(linkFds[1]);
  ::close(rawFds[1]);

  auto connection = Connection::make(UniqueFd(linkFds[0]), Connection::Role::client,
                                     {MessageDecoder::kDefaultMaximumMessageSize, "bench"});
  connection->resume();
  XPCExtensionAPIProxy service(connection->remoteObjectProxy(
      [](const Error& error) { std::fprintf(stderr, "link: %s\n", error.description().c_str()); }));
  std::atomic<std::uint64_t> replies{0};

  auto linkRound = [&]() -> double {
    const std::uint64_t before = replies.load();
    const auto start = SteadyClock::now();
    service.ping([&](std::string) {
      replies.fetch_add(1);
      replies.notify_one();
    });
    replies.wait(before);
    return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
  };
  std::vector<std::uint8_t> buffer(response.size());
  bool rawOk = true;
  auto rawRound = [&]() -> double {
    const auto start = SteadyClock::now();
    rawOk = rawOk && writeAll(rawFds[0], request) &&
            readExactly(rawFds[0], buffer.data(), buffer.size());
    return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
  };

  for (int i = 0; i < 500; ++i) {  // warm-up: threads, caches, allocator
    linkRound();
    rawRound();
  }
  std::vector<double> linkTimes;
  std::vector<double> rawTimes;
  for (int batch = 0; batch < batches; ++batch) {
    for (int i = 0; i < rounds; ++i) linkTimes.push_back(linkRound());
    for (int i = 0; i < rounds; ++i) rawTimes.push_back(rawRound());
  }
  if (!rawOk) {
    std::fprintf(stderr, "bench_link: the raw ping-pong failed\n");
    return 1;
  }

  connection->invalidate();
  ::close(rawFds[0]);
  int status;
  ::waitpid(rawChild, &status, 0);
  ::waitpid(linkChild, &status, 0);

  const double linkMedian = median(linkTimes);
  const double rawMedian = median(rawTimes);
  const double ratio = linkMedian / rawMedian;
  std::printf("link ping round trip   median %8.2f us  (%zu rounds)\n", linkMedian,
              linkTimes.size());
  std::printf("raw socket ping-pong   median %8.2f us  (%zu rounds)\n", rawMedian, rawTimes.size());
  std::printf("ratio %.2f (goal <= 2)\n", ratio);
  if (!summaryPath.empty()) {
    const std::string problem = mergeSummary(summaryPath, {{"link.ping_median_us", linkMedian},
                                                           {"link.raw_median_us", rawMedian},
                                                           {"link.ping_ratio", ratio}});
    if (!problem.empty()) {
      std::fprintf(stderr, "bench_link: %s\n", problem.c_str());
      return 1;
    }
  }
  return 0;
}

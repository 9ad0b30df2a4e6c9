// Cost of one console log line against the cheapest way to write the same
// bytes.
//
//   bench_logging [--lines N] [--rounds N] [--summary <file>]
//
// Both sides write to /dev/null, so the figure is formatting plus one
// write(2) per line. The logged side is a whole `Logger::info` call with two
// metadata entries (one public, one private) built at the call, through a
// real `SimpleLogHandler` with default settings; the reference formats the
// identical line with snprintf into a stack buffer and writes it. Rounds of
// the two alternate and the median round of each is kept. Prints the figures
// and, with --summary, merges "logging.line_ns", "logging.reference_ns" and
// "logging.ratio" into that JSON object file (created when missing). The goal
// is a ratio of at most 1.5.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "JSON/JSONParser.h"
#include "JSON/JSONWriter.h"
#include "Logging/LogSettings.h"
#include "Logging/Logger.h"
#include "Logging/SimpleLogHandler.h"

namespace nimbrel {
namespace {

using nimbrel::bench::median;

using Clock = std::chrono::steady_clock;

constexpr CallSite kSite{"/w/NimbrelExtensions/Sources/Packaging/PackageLoader.cpp", "load", 42};

double nanosecondsPerLine(Clock::duration elapsed, int lines) {
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
         lines;
}

double loggedRound(const Logger& logger, int lines) {
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) {
    logger.info(
        "Loading package",
        Logger::Metadata{{"count", Logger::MetadataValue::publicValue("3")}, {"path", "/tmp/demo"}},
        kSite);
  }
  return nanosecondsPerLine(Clock::now() - start, lines);
}

// The same line as the logger writes, from the same pieces.
struct ReferencePieces {
  const char* level = "Info";
  const char* emoji = "\u2795";
  const char* label = "Extensions";
  const char* file = "PackageLoader";
  unsigned line = 42;
  const char* message = "Loading package";
  const char* count = "3";
};

double referenceRound(int fd, const ReferencePieces& pieces, int lines) {
  const auto start = Clock::now();
  for (int i = 0; i < lines; ++i) {
    char buffer[512];
    const int size = std::snprintf(buffer, sizeof buffer,
                                   "[%s] %s %s [%s:%u]: %s { count: %s, path: <redacted> }\n",
                                   pieces.level, pieces.emoji, pieces.label, pieces.file,
                                   pieces.line, pieces.message, pieces.count);
    if (::write(fd, buffer, static_cast<std::size_t>(size)) < 0) std::abort();
  }
  return nanosecondsPerLine(Clock::now() - start, lines);
}

bench::BenchResult run(int lines, int rounds) {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return bench::BenchResult::failed(std::string("/dev/null: ") + std::strerror(errno));
  const Logger logger(std::make_shared<const SimpleLogHandler>(
      Logger::Category{"Extensions", "\u2795"}, LogSettings{}, ConsoleOutput(fd)));
  const ReferencePieces pieces;

  loggedRound(logger, lines / 10);  // warm up both paths
  referenceRound(fd, pieces, lines / 10);
  std::vector<double> logged, reference;
  for (int round = 0; round < rounds; ++round) {
    reference.push_back(referenceRound(fd, pieces, lines));
    logged.push_back(loggedRound(logger, lines));
  }
  ::close(fd);

  const double lineNs = median(logged);
  const double referenceNs = median(reference);
  const double ratio = lineNs / referenceNs;
  std::printf("console info line with metadata: %.1f ns\n", lineNs);
  std::printf("snprintf + write of the same bytes: %.1f ns\n", referenceNs);
  std::printf("ratio: %.2f (goal: at most 1.5)\n", ratio);

  return {{{"logging.line_ns", lineNs},
           {"logging.reference_ns", referenceNs},
           {"logging.ratio", ratio}}};
}

}  // namespace
}  // namespace nimbrel

int main(int argc, char** argv) {
  int lines = 200000;
  int rounds = 15;
  return nimbrel::bench::runBenchmark(
      argc, argv, "bench_logging",
      nimbrel::bench::BenchOptions().integer("lines", lines).integer("rounds", rounds),
      [&] { return nimbrel::run(lines, rounds); });
}

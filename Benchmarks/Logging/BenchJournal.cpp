// Cost of the unified log on the journal, as ratios against a reference
// measured in the same run.
//
//   bench_journal [--records N] [--rounds N] [--real-journal]
//
// 1. One info record through a multiplex of the console handler and the
//    journal handler, against the console handler alone. The console writes
//    to /dev/null. The journal side is a real `SystemJournalSink`: run as
//    root, it sends into a private mount namespace whose journal socket is
//    drained by a thread of this process (so the running journal sees
//    nothing); otherwise it uses the running journal only with
//    --real-journal, and without either it says so and measures a sink that
//    finds no journal (the cheap drop).
// 2. A printf-style operation of a disabled type (the journal sink that finds
//    no journal) with three arguments, against a call of an empty function
//    taking the same arguments: the operation must not format.
//
// Prints the core count and the load average beside the figures; ratios mean
// little when the load is above 1.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "Journal/SystemJournalSink.h"
#include "Logging/LogSettings.h"
#include "Logging/Logger.h"
#include "Logging/MultiplexLogHandler.h"
#include "Logging/OSLog.h"
#include "Logging/OSLogHandler.h"
#include "Logging/SimpleLogHandler.h"

namespace nimbrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr CallSite kSite{"/w/NimbrelExtensions/Sources/Packaging/PackageLoader.cpp", "load", 42};
const Logger::Category kCategory{"Extensions", "\u2795"};

double nanosecondsPer(Clock::duration elapsed, int count) {
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
         count;
}

double recordRound(const Logger& logger, int records) {
  const auto start = Clock::now();
  for (int i = 0; i < records; ++i) {
    logger.info(
        "Loading package",
        Logger::Metadata{{"count", Logger::MetadataValue::publicValue("3")}, {"path", "/tmp/demo"}},
        kSite);
  }
  return nanosecondsPer(Clock::now() - start, records);
}

// A private journal socket in a mount namespace of this process, drained by
// a thread until the value goes. Only root can make one.
class PrivateJournal {
 public:
  bool start(std::string& why) {
    if (::unshare(CLONE_NEWNS) != 0) return fail(why, "cannot make a private mount namespace");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        (::mkdir("/run/systemd", 0755) != 0 && errno != EEXIST) ||
        ::mount("tmpfs", "/run/systemd", "tmpfs", 0, "mode=0755") != 0 ||
        ::mkdir("/run/systemd/journal", 0755) != 0) {
      return fail(why, "cannot mount a private /run/systemd");
    }
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, SystemJournalSink::kStandardSocketPath.data());
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return fail(why, "cannot bind the private journal socket");
    }
    const timeval timeout{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    drain_ = std::thread([this] {
      static char buffer[1 << 16];
      while (!stop_.load()) {
        if (::recv(fd_, buffer, sizeof buffer, 0) > 0) ++received_;
      }
    });
    return true;
  }
  ~PrivateJournal() {
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  long received() const { return received_.load(); }

 private:
  static bool fail(std::string& why, const char* text) {
    why = text;
    return false;
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<long> received_{0};
  std::thread drain_;
};

[[gnu::noinline]] void emptyFunction(const std::string& a, int b, double c) {
  asm volatile("" : : "r"(&a), "r"(b), "r"(&c) : "memory");
}

bench::BenchResult run(int records, int rounds, bool realJournal) {
  PrivateJournal privateJournal;
  std::string why = "not root";
  std::string journalKind;
  if (::geteuid() == 0 && privateJournal.start(why)) {
    journalKind = "a private journal socket, drained by a thread";
  } else if (realJournal && SystemJournalSink::probe(SystemJournalSink::kStandardSocketPath)) {
    journalKind = "the running journal";
  } else {
    journalKind = "no journal (" + why + "; --real-journal not given or no journal running)";
  }
  auto sink = std::make_shared<const SystemJournalSink>();
  std::printf("journal side: %s%s\n", journalKind.c_str(),
              sink->isReachable() ? "" : ", records dropped");

  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return bench::BenchResult::failed(std::string("/dev/null: ") + std::strerror(errno));
  auto console =
      std::make_shared<const SimpleLogHandler>(kCategory, LogSettings{}, ConsoleOutput(fd));
  const Logger consoleOnly(console);
  const Logger both(
      std::make_shared<const MultiplexLogHandler>(std::vector<std::shared_ptr<const LogHandler>>{
          console, std::make_shared<const OSLogHandler>(kCategory, kSite.file, sink)}));

  recordRound(consoleOnly, records / 10);
  recordRound(both, records / 10);
  std::vector<double> consoleNs, bothNs;
  for (int round = 0; round < rounds; ++round) {
    consoleNs.push_back(recordRound(consoleOnly, records));
    bothNs.push_back(recordRound(both, records));
  }
  const double console1 = bench::median(consoleNs);
  const double both1 = bench::median(bothNs);
  std::printf("info record, console alone: %.1f ns\n", console1);
  std::printf("info record, console + journal: %.1f ns\n", both1);
  std::printf("ratio: %.2f\n", both1 / console1);
  if (privateJournal.received() > 0) {
    std::printf("datagrams received by the private journal: %ld\n", privateJournal.received());
  }

  // The disabled operation: a sink that finds no journal disables every type.
  const OSLog disabled("bench", "Journal",
                       std::make_shared<const SystemJournalSink>("/nonexistent/journal/socket"));
  const std::string name = "demo";
  const int calls = records * 100;
  std::vector<double> disabledNs, emptyNs;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) disabled.debug("%{public}s %d %f", name, i, 0.5);
    disabledNs.push_back(nanosecondsPer(Clock::now() - start, calls));
    start = Clock::now();
    for (int i = 0; i < calls; ++i) emptyFunction(name, i, 0.5);
    emptyNs.push_back(nanosecondsPer(Clock::now() - start, calls));
  }
  const double disabled1 = bench::median(disabledNs);
  const double empty1 = bench::median(emptyNs);
  std::printf("disabled debug(\"%%{public}s %%d %%f\"): %.2f ns\n", disabled1);
  std::printf("empty function, same arguments: %.2f ns\n", empty1);
  std::printf("ratio: %.2f\n", disabled1 / empty1);
  ::close(fd);
  return {};
}

}  // namespace
}  // namespace nimbrel

int main(int argc, char** argv) {
  int records = 50000;
  int rounds = 11;
  bool realJournal = false;
  return nimbrel::bench::runBenchmark(argc, argv, "bench_journal",
                                      nimbrel::bench::BenchOptions()
                                          .integer("records", records)
                                          .integer("rounds", rounds)
                                          .flag("real-journal", realJournal),
                                      [&] { return nimbrel::run(records, rounds, realJournal); });
}

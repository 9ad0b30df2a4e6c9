// Typed settings and the file cache against the plain operations under them,
// and the delay of a change made by another process.
//
//   bench_settings [--operations N] [--runs N] [--changes N] [--summary <file>]
//
// 1. `UserDefaultsValue<int64>` read and write against the store's own
//    statements run on a bare SQLite connection to the same table.
// 2. `FileCache` store and load of 1 MB against a plain write (open, write,
//    close: no sync, no rename) and a plain whole-file read.
// 3. The delay from a commit in another process to (a) an observer's block
//    on this process's main queue and (b) the line of a running
//    `nimbrel defaults watch`. The writer is this program started again in
//    its writer mode; it prints the steady clock right after its commit
//    (CLOCK_MONOTONIC is one clock for every process). A run of the real
//    `nimbrel defaults write` is timed from its start to the observer.
//
// With --summary, merges "settings.*" figures into the JSON object in <file>.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Benchmarks/Defaults/BareDefaultsConnection.h"
#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "Defaults/UserDefaults.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "FileCache/FileCache.h"
#include "FileSystem/Files.h"
#include "FileSystem/TemporaryDirectory.h"
#include "UserDefaults/UserDefaults+Additions.h"
#include "UserDefaults/UserDefaultsValue.h"

// Measures each wrapped operation beside its plain counterpart and gathers medians and ratios as
// named figures. The entry point either acts as a short-lived writer or passes its options to run,
// which sets the defaults directory for itself and its children, opens one store and hands it to
// the parts that need it. The timed parts take the plain and the wrapped loop in turn within each
// round, so a slow spell of the machine tends to touch both. The delay part reads child processes
// line by line and must itself drive the main queue, because the observer's block runs there.
extern char** environ;

namespace nimbrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A raw count since the clock's epoch, so a value printed by one process can be subtracted from
// one taken in another.
std::int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

constexpr const char* kDomain = "bench.settings";

// A child process with its stdout on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;

  static Child spawn(std::vector<std::string> arguments) {
    // The pointers refer into `arguments`, which this function owns, so they stay valid until the
    // spawn returns. The list must end in a null pointer, and its first entry is used as a path
    // with no search of PATH.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    Child child;
    // Close-on-exec keeps both pipe ends out of the children. The copy made on stdout does not
    // carry the flag, so it alone survives. The parent closes its own write end below, or a read
    // would never see end of file after the child exits.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // The call returns an error number, and on failure the pid it leaves behind is unspecified,
    // hence the reset to -1.
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    child.out = pipeEnds[0];
    return child;
  }

  // The next line (without its end) within `timeout`, else nothing.
  std::optional<std::string> line(std::chrono::milliseconds timeout) {
    // Fixed once, so output that trickles in without a line end cannot extend the wait.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      // Buffered text is served before polling, since one read may bring several lines: from
      // "5\n6\n" this call returns "5" and leaves "6\n" for the next.
      if (const auto end = buffer.find('\n'); end != std::string::npos) {
        std::string text = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        return text;
      }
      // The cast truncates, so less than a millisecond left counts as zero and ends the wait.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd ready{out, POLLIN, 0};
      // A timeout or an interrupted poll goes round again, and the deadline check above decides
      // whether to stop.
      if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[256];
      const ssize_t count = ::read(out, chunk, sizeof chunk);
      // End of file or a read error ends the wait early. A last piece without a line end is not
      // returned.
      if (count <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<std::size_t>(count));
    }
  }

  // Optionally signals the child, then blocks without a time limit until it ends and reaps it.
  // Returns the exit code, or -1 if a signal ended it.
  int finish(int signal = 0) {
    if (signal != 0) ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string buffer;
};

// Writer mode: sets `key` to `value` in the store of NIMBREL_DEFAULTS_DIR and
// prints the steady clock in nanoseconds right after the commit.
int writeAndPrintCommitTime(const std::string& key, const std::string& value) {
  auto store = UserDefaults::open(kDomain);
  // On failure nothing is printed, so the parent's read meets end of file and drops the sample.
  if (!store) return 1;
  if (!(*store)->set(key, std::stoll(value))) return 1;
  // The clock is read before the text is formatted. Output to a pipe is buffered until exit, which
  // delays the line's arrival but not the time it carries.
  std::printf("%lld\n", static_cast<long long>(nowNanoseconds()));
  return 0;
}

void benchTypedValues(UserDefaults& store, int operations, int runs, Figures& figures) {
  // Shares no ownership: the pointer has an empty owner and never deletes the store, so the
  // caller's store must outlive everything made from it here.
  std::shared_ptr<UserDefaults> shared(std::shared_ptr<void>(), &store);
  UserDefaultsValue<std::int64_t> setting(UserDefaultsKey("fontSize"), UserDefaultsRealm("editor"),
                                          0, shared);
  // Adds 200 other keys, so reads look one key up among many.
  for (int i = 0; i < 200; ++i) (void)store.set("neighbour" + std::to_string(i), i);
  // Stores the key before the first round, so the reads have a value to find.
  setting.setWrappedValue(12);
  BareConnection bare(store.path());
  if (!bare.ok()) {
    std::fprintf(stderr, "bench_settings: cannot prepare the bare statements\n");
    return;
  }
  const std::string key = setting.storeKey();
  // A tenth of the reads, 2000 for the default 20000. The minimum of 1 also keeps the division by
  // `writes` below valid when fewer than 10 operations are asked for.
  const int writes = std::max(1, operations / 10);
  std::vector<double> bareReads, typedReads, bareWrites, typedWrites;
  std::int64_t sink = 0;
  for (int round = 0; round < runs; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < operations; ++i) sink += bare.read(key);
    bareReads.push_back(secondsSince(start) / operations);
    start = Clock::now();
    for (int i = 0; i < operations; ++i) sink += setting.wrappedValue();
    typedReads.push_back(secondsSince(start) / operations);
    start = Clock::now();
    for (int i = 0; i < writes; ++i) bare.write(key, i);
    bareWrites.push_back(secondsSince(start) / writes);
    start = Clock::now();
    for (int i = 0; i < writes; ++i) setting.setWrappedValue(i);
    typedWrites.push_back(secondsSince(start) / writes);
  }
  // Makes the sum of all reads observable, so the compiler cannot drop the read loops.
  if (sink == 42) std::printf(" ");
  const double readNs = median(typedReads) * 1e9;
  // A ratio of two medians, not the median of per-round ratios.
  const double readRatio = median(typedReads) / median(bareReads);
  const double writeUs = median(typedWrites) * 1e6;
  const double writeRatio = median(typedWrites) / median(bareWrites);
  std::printf("UserDefaultsValue read:  %.0f ns, %.2fx the bare SELECT (%.0f ns)\n", readNs,
              readRatio, median(bareReads) * 1e9);
  std::printf("UserDefaultsValue write: %.1f us, %.2fx the bare upsert (%.1f us)\n", writeUs,
              writeRatio, median(bareWrites) * 1e6);
  figures.emplace_back("settings.value_read_ns", readNs);
  figures.emplace_back("settings.value_read_ratio", readRatio);
  figures.emplace_back("settings.value_write_us", writeUs);
  figures.emplace_back("settings.value_write_ratio", writeRatio);
}

bool plainWrite(const std::filesystem::path& file, const Data& data) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
  // The close comes first in the expression, so it happens even after a short write, and an error
  // while flushing counts as a failure.
  return std::fclose(out) == 0 && written;
}

void benchFileCache(const std::filesystem::path& directory, int runs, Figures& figures) {
  Data blob(1 << 20);
  // Keeps the low 8 bits: the bytes start 7, 138, 13 (269 - 256).
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 131 + 7);
  std::filesystem::create_directories(directory / "cache");
  FileCache cache(directory / "cache");
  const std::filesystem::path plainFile = directory / "plain.bin";
  const int rounds = 20;
  std::vector<double> plainWrites, stores, plainReads, loads;
  std::string name;
  std::size_t sink = 0;
  for (int round = 0; round < runs; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      if (!plainWrite(plainFile, blob))
        std::fprintf(stderr, "bench_settings: plain write failed\n");
    }
    plainWrites.push_back(secondsSince(start) / rounds);
    start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      auto stored = cache.store(blob);
      if (stored) name = stored->lastPathComponent();
    }
    stores.push_back(secondsSince(start) / rounds);
    start = Clock::now();
    // A failed read counts as zero bytes, so it shows up in the size check after the rounds.
    for (int i = 0; i < rounds; ++i) sink += readFileData(plainFile).valueOr({}).size();
    plainReads.push_back(secondsSince(start) / rounds);
    start = Clock::now();
    for (int i = 0; i < rounds; ++i) sink += cache.load(name).valueOr({}).size();
    loads.push_back(secondsSince(start) / rounds);
  }
  // Two read loops of 20 rounds over the default 7 runs must add up to 280 blobs. A mismatch only
  // warns, and the figures are still recorded.
  if (sink != static_cast<std::size_t>(2 * rounds * runs) * blob.size()) {
    std::fprintf(stderr, "bench_settings: a read came back short\n");
  }
  const double storeMs = median(stores) * 1e3;
  const double loadMs = median(loads) * 1e3;
  std::printf(
      "FileCache store 1 MB: %.2f ms, %.2fx a plain write (%.2f ms; the store hashes, "
      "syncs and renames)\n",
      storeMs, median(stores) / median(plainWrites), median(plainWrites) * 1e3);
  std::printf("FileCache load 1 MB:  %.2f ms, %.2fx a plain read (%.2f ms)\n", loadMs,
              median(loads) / median(plainReads), median(plainReads) * 1e3);
  figures.emplace_back("settings.cache_store_ms", storeMs);
  figures.emplace_back("settings.cache_store_ratio", median(stores) / median(plainWrites));
  figures.emplace_back("settings.cache_load_ms", loadMs);
  figures.emplace_back("settings.cache_load_ratio", median(loads) / median(plainReads));
}

void printDelays(const char* what, std::vector<double> delaysMs) {
  // Guards the statistics below, as the maximum of an empty list would dereference its end.
  if (delaysMs.empty()) {
    std::printf("%s: no samples\n", what);
    return;
  }
  std::printf("%s: median %.1f ms, p90 %.1f ms, max %.1f ms (%zu changes)\n", what,
              median(delaysMs), percentile(delaysMs, 90),
              *std::max_element(delaysMs.begin(), delaysMs.end()), delaysMs.size());
}

void benchChangeDelay(UserDefaults& store, const std::string& self, int changes, Figures& figures) {
  std::shared_ptr<UserDefaults> shared(std::shared_ptr<void>(), &store);
  // Zero means the change has not been seen yet. Declared before the observer, which is therefore
  // destroyed first, because its block writes here by reference.
  std::atomic<std::int64_t> observedAt = 0;
  auto observer =
      observeKey(shared, "delay", {}, DispatchQueue::main(),
                 [&](UserDefaults&, const std::string&) { observedAt = nowNanoseconds(); });
  Child watch = Child::spawn({NIMBREL_CLI_PATH, "defaults", "watch", kDomain, "delay"});
  // Wait for the watch to subscribe: probe until it prints.
  for (int probe = 0; probe < 50; ++probe) {
    (void)store.set("delay", -1 - probe);
    // Each probe writes a new value, from -1 down to -50, so each is a real change. With no answer
    // the loop gives up after about 15 seconds.
    if (watch.line(std::chrono::milliseconds(300))) break;
  }
  // The condition never holds, so this drives the main queue for the whole 300 ms and lets blocks
  // queued by the probes run before sampling starts.
  runMainQueueUntil([] { return false; }, std::chrono::milliseconds(300));
  // Discards lines left from the probes until 200 ms pass in silence. A leftover would otherwise
  // be taken for the first sample's line.
  while (watch.line(std::chrono::milliseconds(200))) {
  }

  std::vector<double> observerMs, watchMs, cliMs;
  for (int i = 0; i < changes; ++i) {
    // Must be cleared before the writer starts, or the time of the previous change would end the
    // wait at once.
    observedAt = 0;
    Child writer = Child::spawn({self, "--write", "delay", std::to_string(i)});
    const std::optional<std::string> commitText = writer.line(std::chrono::seconds(10));
    writer.finish();
    if (!commitText) continue;
    const std::int64_t commit = std::stoll(*commitText);
    // The block can only run while this thread drives the queue. A change not seen within 5
    // seconds gives no sample.
    runMainQueueUntil([&] { return observedAt.load() != 0; }, std::chrono::seconds(5));
    if (observedAt != 0) observerMs.push_back(static_cast<double>(observedAt - commit) / 1e6);
    if (watch.line(std::chrono::seconds(5))) {
      // Taken when this thread has the line, which is after the observer's wait above has ended.
      watchMs.push_back(static_cast<double>(nowNanoseconds() - commit) / 1e6);
    }
  }
  // A quarter of the changes, 10 for the default 40, and at least one.
  for (int i = 0; i < std::max(1, changes / 4); ++i) {
    observedAt = 0;
    const std::int64_t start = nowNanoseconds();
    // Values start at 1000, while the default loop above ends at 39, so the first write is a
    // change too. The clock was read before the spawn, so process start-up is included.
    Child cli = Child::spawn({NIMBREL_CLI_PATH, "defaults", "write", kDomain, "delay", "-int",
                              std::to_string(1000 + i)});
    runMainQueueUntil([&] { return observedAt.load() != 0; }, std::chrono::seconds(5));
    // Reaped only after the wait, since blocking here first would hold up the main queue and
    // inflate the delay.
    cli.finish();
    if (observedAt != 0) cliMs.push_back(static_cast<double>(observedAt - start) / 1e6);
    // Takes this change's line off the pipe; its time is not used.
    watch.line(std::chrono::seconds(5));
  }
  // Interrupts the watch first, as finish then waits for it to exit.
  watch.finish(SIGINT);
  printDelays("commit -> observer block on the main queue", observerMs);
  printDelays("commit -> line of nimbrel defaults watch", watchMs);
  printDelays("start of nimbrel defaults write -> observer block", cliMs);
  if (!observerMs.empty()) {
    figures.emplace_back("settings.change_delay_median_ms", median(observerMs));
    figures.emplace_back("settings.change_delay_max_ms",
                         *std::max_element(observerMs.begin(), observerMs.end()));
  }
}

BenchResult run(int operations, int runs, int changes) {
  // Declared before the store, so it is destroyed after it, and the files go only once the store
  // handle is released.
  auto directory = TemporaryDirectory::create("bench-settings-");
  if (!directory) return BenchResult::failed(directory.error().description());
  // The writer processes find the store through the environment.
  ::setenv("NIMBREL_DEFAULTS_DIR", directory->path().c_str(), 1);
  auto opened = UserDefaults::open(kDomain, directory->path());
  if (!opened) return BenchResult::failed(opened.error().description());
  Figures figures;
  benchTypedValues(**opened, operations, runs, figures);
  benchFileCache(directory->path(), runs, figures);
  // Linux links this entry to the running executable, so the writer is this same program whatever
  // argv[0] or the working directory is.
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  benchChangeDelay(**opened, self.string(), changes, figures);
  return {std::move(figures)};
}

}  // namespace
}  // namespace nimbrel::bench

int main(int argc, char** argv) {
  // A writer process the change-delay run starts: `--write <key> <value>`.
  if (argc == 4 && std::string(argv[1]) == "--write") {
    // Handled before option parsing, so the writer prints nothing but its time, which the parent
    // parses as a number.
    return nimbrel::bench::writeAndPrintCommitTime(argv[2], argv[3]);
  }
  int operations = 20'000;
  int runs = 7;
  int changes = 40;
  // The variables hold the defaults, and the lambda captures them by reference, so it uses their
  // values at the time it is called.
  return nimbrel::bench::runBenchmark(
      argc, argv, "bench_settings",
      nimbrel::bench::BenchOptions()
          .integer("operations", operations)
          .integer("runs", runs)
          .integer("changes", changes),
      [&] { return nimbrel::bench::run(operations, runs, changes); });
}

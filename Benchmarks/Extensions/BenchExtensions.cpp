// SHA-256 of a 64 MB file: the kit's in-process digest (file read from disk
// plus `sha256(Data)`) against the system's `sha256sum` on the same file, in
// the same run. Each side runs several times after a warm-up read, and the
// fastest run counts, so both see the file in the page cache.
//
// The file is read into one buffer that lives across the runs: the first
// touch of 64 MB of fresh memory costs more than the digest on some virtual
// machines, and that cost belongs to the allocator, not to hashing. The
// fresh-buffer time is printed beside it for reference.
//
// Usage: bench_extensions [--summary <file>] [--runs <n>]
// Figures: extensions.sha256_mb_per_s, extensions.sha256sum_mb_per_s (10^6
// bytes per second of wall time) and extensions.sha256_ratio (our time over
// sha256sum's; the goal is at most 1.1).

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "Extensions/Data+Additions.h"
#include "FileSystem/Directories.h"
#include "FileSystem/SystemCalls.h"
#include "FileSystem/TemporaryDirectory.h"
#include "Process/ProcessRunner.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFileSize = 64u << 20;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool writeTestFile(const std::string& path) {
  std::vector<std::uint64_t> words(kFileSize / sizeof(std::uint64_t));
  std::mt19937_64 generator(20240601);
  for (auto& word : words) word = generator();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(words.data(), 1, kFileSize, file) == kFileSize;
  return std::fclose(file) == 0 && written;
}

// The whole file, read with plain read(2) calls into `data` (resized to the
// file's size; its storage is reused when large enough).
bool readFile(const std::string& path, nimbrel::Data& data) {
  auto size = nimbrel::fileSize(path);
  auto file = nimbrel::openFile(path, O_RDONLY);
  if (!size || !file) return false;
  data.resize(static_cast<std::size_t>(*size));
  auto read = nimbrel::readFully(file->get(), data.data(), data.size());
  return read && *read == data.size();
}

// Runs `sha256sum <path>` and returns the digest it printed, empty on failure.
std::string runSha256sum(const std::string& path) {
  nimbrel::ProcessLaunch launch;
  launch.program = "sha256sum";
  launch.arguments = {path};
  launch.errors = nimbrel::OutputMode::inherit;
  auto ran = nimbrel::ProcessRunner::system().run(launch);
  if (!ran || !ran->succeeded()) return {};
  return ran->output.substr(0, ran->output.find(' '));
}

nimbrel::bench::BenchResult run(int runs) {
  auto directory = nimbrel::TemporaryDirectory::create("bench-ext-");
  if (!directory) return nimbrel::bench::BenchResult::failed(directory.error().description());
  const std::string path = (directory->path() / "data.bin").string();
  if (!writeTestFile(path)) return nimbrel::bench::BenchResult::failed("cannot write " + path);

  int status = 0;
  double oursBest = 1e300;
  double freshBest = 1e300;
  double theirsBest = 1e300;
  std::string ourDigest;
  std::string freshDigest;
  std::string theirDigest;
  nimbrel::Data buffer;
  if (readFile(path, buffer)) {
    for (int run = 0; run < runs && status == 0; ++run) {
      // Alternate the sides so drift in machine load hits them alike.
      Clock::time_point start = Clock::now();
      theirDigest = runSha256sum(path);
      theirsBest = std::min(theirsBest, secondsSince(start));

      start = Clock::now();
      if (!readFile(path, buffer)) status = 1;
      ourDigest = nimbrel::sha256(buffer);
      oursBest = std::min(oursBest, secondsSince(start));

      start = Clock::now();
      nimbrel::Data fresh;
      if (!readFile(path, fresh)) status = 1;
      freshDigest = nimbrel::sha256(fresh);
      freshBest = std::min(freshBest, secondsSince(start));
    }
  } else {
    status = 1;
  }

  if (status != 0 || theirDigest.empty() || ourDigest != theirDigest ||
      freshDigest != theirDigest) {
    return nimbrel::bench::BenchResult::failed("digests differ or a run failed (ours " + ourDigest +
                                               ", sha256sum " + theirDigest + ")");
  }

  const double megabytes = static_cast<double>(kFileSize) / 1e6;
  const double ours = megabytes / oursBest;
  const double theirs = megabytes / theirsBest;
  const double ratio = oursBest / theirsBest;
  std::printf("sha256 of %zu MiB, best of %d runs\n", kFileSize >> 20, runs);
  std::printf("  kit sha256 (read + digest): %8.1f MB/s  (%.1f ms)\n", ours, oursBest * 1e3);
  std::printf("    into a fresh buffer:      %8.1f MB/s  (%.1f ms)\n", megabytes / freshBest,
              freshBest * 1e3);
  std::printf("  sha256sum process:          %8.1f MB/s  (%.1f ms)\n", theirs, theirsBest * 1e3);
  std::printf("  ratio (kit time / sha256sum time): %.3f  (goal <= 1.1)\n", ratio);
  return {{{"extensions.sha256_mb_per_s", ours},
           {"extensions.sha256sum_mb_per_s", theirs},
           {"extensions.sha256_ratio", ratio}}};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  return nimbrel::bench::runBenchmark(argc, argv, "bench_extensions",
                                      nimbrel::bench::BenchOptions().integer("runs", runs),
                                      [&] { return run(runs); });
}

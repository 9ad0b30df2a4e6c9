// End-to-end timings of the text formats, each beside a reference run in the
// same process:
//   color texts parsed per second over a mixed corpus, and the hex part of it
//     against strtoul on the same digits;
//   100,000 version texts parsed, against splitting them with strtoll;
//   100,000 versions sorted by precedence, against sorting their number triples.
// Usage: bench_formats [--summary <file.json>]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "Colors/NSColor+Additions.h"
#include "Formats/Version.h"

namespace {

using Clock = std::chrono::steady_clock;
using nimbrel::NSColor;
using nimbrel::Version;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps results alive so the optimiser cannot drop the work.
volatile double sink = 0;

// Runs `body` (one pass over a corpus) until `seconds` have passed; the
// passes per second.
template <class F>
double passesPerSecond(double seconds, F&& body) {
  body();  // warm-up: patterns compiled, caches filled
  std::size_t passes = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  do {
    body();
    ++passes;
    elapsed = secondsSince(start);
  } while (elapsed < seconds);
  return static_cast<double>(passes) / elapsed;
}

// Best of `runs` timings of `body`, in seconds.
template <class F>
double bestOf(int runs, F&& body) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    body();
    best = std::min(best, secondsSince(start));
  }
  return best;
}

// Best of `runs` sorts of a fresh copy of `items`, in seconds; the copying
// is not timed.
template <class T>
double bestSortOf(int runs, const std::vector<T>& items) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    std::vector<T> copy = items;
    const Clock::time_point start = Clock::now();
    std::sort(copy.begin(), copy.end());
    best = std::min(best, secondsSince(start));
    if (!std::is_sorted(copy.begin(), copy.end())) std::abort();
  }
  return best;
}

const std::vector<std::string> kColorCorpus = {
    "#ffffff",
    "1e90ff",
    "#FF000080",
    "#abc",
    "#abcd",
    "rgb(255, 128, 0)",
    "rgba(10, 20, 30, 0.5)",
    "rgb(100%, 50%, 0%)",
    "rgba(50%, 25%, 75%, .25)",
    "hsl(120deg, 100%, 50%)",
    "hsla(210, 40%, 60%, 0.8)",
    "red",
    "  cornflowerblue ",
    "Transparent",
    "rebeccapurple",
    "not a color",
    "#12345",
    "hsl(10, 20, 30)",
};

const std::vector<std::string> kHexCorpus = {"#ffffff", "#1e90ff", "#FF0080", "#a1b2c3",
                                             "#000000", "#C0FFEE", "#123456", "#fedcba"};

std::vector<std::string> versionTexts(std::size_t count) {
  std::mt19937_64 random(20240601);
  const std::array<const char*, 6> tags = {"alpha", "beta", "rc", "dev", "pre", "snapshot"};
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    std::string text = std::to_string(random() % 20) + '.' + std::to_string(random() % 50) + '.' +
                       std::to_string(random() % 200);
    const auto shape = random() % 4;
    if (shape == 1 || shape == 3) {
      text += '-';
      text += tags[random() % tags.size()];
      if (random() % 2) text += '.' + std::to_string(random() % 12);
    }
    if (shape >= 2) text += "+build." + std::to_string(random() % 10000);
    texts.push_back(std::move(text));
  }
  return texts;
}

// The reference: the same texts cut at "-"/"+" and split with strtoll, with
// none of the checks or identifier handling of the real parser.
std::array<long long, 3> strtollTriple(const std::string& text) {
  std::array<long long, 3> numbers{};
  const char* cursor = text.c_str();
  for (long long& number : numbers) {
    char* end = nullptr;
    number = std::strtoll(cursor, &end, 10);
    cursor = *end == '.' ? end + 1 : end;
  }
  return numbers;
}

nimbrel::bench::BenchResult run() {
  // ---- Colors
  const double colorPasses = passesPerSecond(1.0, [] {
    for (const std::string& text : kColorCorpus) {
      if (const std::optional<NSColor> color = nimbrel::colorFromString(text)) {
        sink = sink + color->redComponent();
      }
    }
  });
  const double colorParsesPerSecond = colorPasses * static_cast<double>(kColorCorpus.size());

  const double hexPasses = passesPerSecond(0.5, [] {
    for (const std::string& text : kHexCorpus) {
      if (const std::optional<NSColor> color = nimbrel::colorFromString(text)) {
        sink = sink + color->redComponent();
      }
    }
  });
  const double strtoulPasses = passesPerSecond(0.5, [] {
    for (const std::string& text : kHexCorpus) {
      const unsigned long rgb = std::strtoul(text.c_str() + 1, nullptr, 16);
      sink = sink + static_cast<double>((rgb >> 16) & 0xFF) / 255;
    }
  });
  const double hexVsStrtoul = strtoulPasses / hexPasses;  // how many times slower

  // ---- Versions
  constexpr std::size_t kVersions = 100'000;
  const std::vector<std::string> texts = versionTexts(kVersions);
  std::vector<Version> versions;
  versions.reserve(kVersions);
  const double parseSeconds = bestOf(5, [&] {
    versions.clear();
    for (const std::string& text : texts) {
      if (std::optional<Version> version = Version::fromString(text)) {
        versions.push_back(std::move(*version));
      }
    }
  });
  if (versions.size() != kVersions) {
    return nimbrel::bench::BenchResult::failed(std::to_string(versions.size()) + " of " +
                                               std::to_string(kVersions) + " version texts parsed");
  }
  std::vector<std::array<long long, 3>> triples(kVersions);
  const double strtollSeconds = bestOf(5, [&] {
    for (std::size_t index = 0; index < kVersions; ++index) {
      triples[index] = strtollTriple(texts[index]);
    }
  });

  const double versionSortSeconds = bestSortOf(5, versions);
  const double tripleSortSeconds = bestSortOf(5, triples);

  nimbrel::bench::Figures figures = {
      {"formats.color_parses_per_s", colorParsesPerSecond},
      {"formats.color_hex_parse_vs_strtoul", hexVsStrtoul},
      {"formats.version_parse_ns", parseSeconds * 1e9 / kVersions},
      {"formats.version_parse_vs_strtoll", parseSeconds / strtollSeconds},
      {"formats.version_sort_ms", versionSortSeconds * 1e3},
      {"formats.version_sort_vs_triple_sort", versionSortSeconds / tripleSortSeconds},
  };
  for (const auto& [name, figure] : figures) std::printf("%-40s %.6g\n", name.c_str(), figure);
  return {std::move(figures)};
}

}  // namespace

int main(int argc, char** argv) {
  return nimbrel::bench::runBenchmark(argc, argv, "bench_formats", {}, run);
}

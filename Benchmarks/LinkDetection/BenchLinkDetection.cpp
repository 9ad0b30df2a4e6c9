// Link detection over 4 MB of prose with links in every form: the kit's
// `LinkDetector` against one ICU regular expression for scheme URLs and
// "www." hosts (the pattern one would otherwise write, which knows nothing
// of bare domains, e-mail addresses or trailing punctuation), on the same
// text in the same run. Each side runs several times after a warm-up and the
// fastest run counts.
//
// Usage: bench_link_detection [--summary <file>] [--runs <n>]
// Figures: link_detection.mb_per_s, link_detection.regex_mb_per_s (10^6
// bytes of text per second) and link_detection.ratio (detector time over the
// regex's).

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "LinkDetection/LinkDetector.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kTextSize = 4u << 20;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Words of prose with, now and then, a link, an e-mail address, a file name
// or a number that looks like a host, and some non-ASCII text.
std::string makeText() {
  static constexpr std::string_view words[] = {
      "the",      "launcher", "opens", "extensions", "quickly", "and",    "shows",  "lists",
      "when",     "typing",   "Café",  "naïve",      "résumé",  "of",     "values", "see",
      "file.txt", "v1.2.3",   "e.g.",  "Привет",     "日本語",  "(note)", "it's",   "done."};
  static constexpr std::string_view links[] = {"https://example.com/a/b?q=1&r=2#top",
                                               "www.example.org/path.",
                                               "example.co.uk,",
                                               "(https://example.net/wiki/A_(b))",
                                               "jane.doe@example.com",
                                               "ftp://files.example.org/pub",
                                               "news.example.de:8080/x",
                                               "example.notatld"};
  std::mt19937 generator(20261216);
  std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
  std::uniform_int_distribution<std::size_t> link(0, std::size(links) - 1);
  std::uniform_int_distribution<int> chance(0, 19);
  std::string text;
  text.reserve(kTextSize + 64);
  while (text.size() < kTextSize) {
    text += chance(generator) == 0 ? links[link(generator)] : words[word(generator)];
    text += ' ';
  }
  return text;
}

std::size_t detectorLinks(const nimbrel::LinkDetector& detector, std::string_view text) {
  return detector.matches(text).size();
}

std::size_t regexLinks(icu::RegexPattern& pattern, std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
  matcher->reset(utext);
  std::size_t count = 0;
  while (matcher->find(status) && U_SUCCESS(status)) ++count;
  matcher.reset();
  utext_close(utext);
  return count;
}

nimbrel::bench::BenchResult run(int runs) {
  const std::string text = makeText();
  const nimbrel::LinkDetector& detector = nimbrel::LinkDetector::shared();
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(R"([A-Za-z][A-Za-z0-9+.-]*://[^\s<>"]+|www\.[^\s<>"]+)"),
      parseError, status));
  if (U_FAILURE(status)) {
    return nimbrel::bench::BenchResult::failed("the reference pattern does not compile");
  }
  // Warm-up: loads the suffix list and touches the text.
  std::size_t ours = detectorLinks(detector, text);
  std::size_t theirs = regexLinks(*pattern, text);

  double oursBest = 1e300;
  double theirsBest = 1e300;
  for (int run = 0; run < runs; ++run) {
    // Alternate the sides so drift in machine load hits them alike.
    Clock::time_point start = Clock::now();
    theirs = regexLinks(*pattern, text);
    theirsBest = std::min(theirsBest, secondsSince(start));
    start = Clock::now();
    ours = detectorLinks(detector, text);
    oursBest = std::min(oursBest, secondsSince(start));
  }

  const double megabytes = static_cast<double>(text.size()) / 1e6;
  const double ratio = oursBest / theirsBest;
  std::printf("links in %.1f MB of text, best of %d runs\n", megabytes, runs);
  std::printf("  LinkDetector:     %8.1f MB/s  (%.1f ms, %zu links)\n", megabytes / oursBest,
              oursBest * 1e3, ours);
  std::printf("  ICU regex (ref.): %8.1f MB/s  (%.1f ms, %zu matches)\n", megabytes / theirsBest,
              theirsBest * 1e3, theirs);
  std::printf("  ratio (detector time / regex time): %.3f\n", ratio);
  return {{{"link_detection.mb_per_s", megabytes / oursBest},
           {"link_detection.regex_mb_per_s", megabytes / theirsBest},
           {"link_detection.ratio", ratio}}};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  return nimbrel::bench::runBenchmark(argc, argv, "bench_link_detection",
                                      nimbrel::bench::BenchOptions().integer("runs", runs),
                                      [&] { return run(runs); });
}

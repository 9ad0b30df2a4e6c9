// Parsing a package-like JSON document into the property-list value, against
// the SIMD parser's own parse of the same text that visits every element.
//
//   bench_json [--size-mb N] [--runs N] [--summary <file>]
//
// Like is compared with like. `parseJSON` makes a parser per call (it keeps no
// state between calls), so its reference is a fresh SIMD parser per document;
// a reused `JSONParser` is compared with a reused SIMD parser. The fresh
// runs pay for first-touching the parser's buffers, which dominates on a
// virtual machine; both ratios are printed, and the cross ratio (fresh ours
// against reused reference) too.
//
// Prints the figures and, with --summary, merges "json.parse_mb_per_s"
// (parseJSON), "json.simdjson_mb_per_s" (fresh reference), "json.parse_ratio"
// (parseJSON time over the fresh reference's; goal: at most 2),
// "json.parse_reused_ratio", "json.simdjson_reused_mb_per_s" and
// "json.write_mb_per_s" into the JSON object in <file> (created if missing).

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Benchmarks/JSON/PackageDocument.h"
#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "JSON/JSONParser.h"
#include "JSON/JSONWriter.h"

namespace nimbrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Touches every value of the SIMD parser's document, as building a value
// tree must, so the reference does not get away with parsing alone.
std::uint64_t visit(simdjson::dom::element element) {
  namespace dom = simdjson::dom;
  std::uint64_t sum = 0;
  switch (element.type()) {
    case dom::element_type::ARRAY: {
      const dom::array array = element.get_array().value_unsafe();
      for (dom::element child : array) sum += visit(child);
      return sum + 1;
    }
    case dom::element_type::OBJECT: {
      const dom::object object = element.get_object().value_unsafe();
      for (dom::key_value_pair field : object) sum += field.key.size() + visit(field.value);
      return sum + 1;
    }
    case dom::element_type::STRING:
      return element.get_string().value_unsafe().size();
    case dom::element_type::INT64:
      return static_cast<std::uint64_t>(element.get_int64().value_unsafe());
    case dom::element_type::UINT64:
      return element.get_uint64().value_unsafe();
    case dom::element_type::DOUBLE:
      return static_cast<std::uint64_t>(element.get_double().value_unsafe());
    case dom::element_type::BOOL:
      return element.get_bool().value_unsafe() ? 1 : 0;
    case dom::element_type::NULL_VALUE:
      return 0;
  }
  return sum;
}

BenchResult run(double sizeMB, int runs) {
  const std::string document = makePackageDocument(static_cast<std::size_t>(sizeMB * 1e6));
  const double megabytes = static_cast<double>(document.size()) / 1e6;
  std::printf("document: %.2f MB\n", megabytes);

  // Warm up and check that both sides read the document.
  simdjson::dom::parser reference;
  simdjson::dom::element root;
  if (reference.parse(document).get(root) != simdjson::SUCCESS) {
    return BenchResult::failed("reference parse failed");
  }
  const std::uint64_t checksum = visit(root);
  JSONParser reused;
  auto warm = reused.parse(document);
  if (!warm.ok()) return BenchResult::failed("parse failed: " + warm.error().description());

  std::vector<double> referenceTimes, freshReferenceTimes, freshTimes, reusedTimes, writeTimes;
  std::uint64_t sink = 0;
  for (int round = 0; round < runs; ++round) {
    auto start = Clock::now();
    if (reference.parse(document).get(root) != simdjson::SUCCESS) {
      return BenchResult::failed("reference parse failed");
    }
    sink += visit(root);
    referenceTimes.push_back(secondsSince(start));

    {
      start = Clock::now();
      simdjson::dom::parser fresh;
      simdjson::dom::element freshRoot;
      if (fresh.parse(document).get(freshRoot) != simdjson::SUCCESS) {
        return BenchResult::failed("reference parse failed");
      }
      sink += visit(freshRoot);
      freshReferenceTimes.push_back(secondsSince(start));
    }

    start = Clock::now();
    auto fresh = parseJSON(document);
    freshTimes.push_back(secondsSince(start));
    if (!fresh.ok()) return BenchResult::failed("parse failed: " + fresh.error().description());

    start = Clock::now();
    auto again = reused.parse(document);
    reusedTimes.push_back(secondsSince(start));
    if (!again.ok()) return BenchResult::failed("parse failed: " + again.error().description());

    start = Clock::now();
    auto written = writeJSON(*again);
    writeTimes.push_back(secondsSince(start));
    if (!written.ok()) {
      return BenchResult::failed("write failed: " + written.error().description());
    }
    sink += written->size();
    // The value trees are destroyed here, outside the timed parts.
  }
  if (sink == 0 || checksum == 0) return BenchResult::failed("the document was not read");

  const double referenceSeconds = median(referenceTimes);
  const double freshReferenceSeconds = median(freshReferenceTimes);
  const double freshSeconds = median(freshTimes);
  const double reusedSeconds = median(reusedTimes);
  const double writeSeconds = median(writeTimes);
  Figures figures = {
      {"json.parse_mb_per_s", megabytes / freshSeconds},
      {"json.simdjson_mb_per_s", megabytes / freshReferenceSeconds},
      {"json.parse_ratio", freshSeconds / freshReferenceSeconds},
      {"json.simdjson_reused_mb_per_s", megabytes / referenceSeconds},
      {"json.parse_reused_ratio", reusedSeconds / referenceSeconds},
      {"json.write_mb_per_s", megabytes / writeSeconds},
  };
  std::printf("reference, fresh parser  : %8.2f ms  %8.1f MB/s\n", freshReferenceSeconds * 1e3,
              megabytes / freshReferenceSeconds);
  std::printf("parseJSON into Value     : %8.2f ms  %8.1f MB/s  ratio %.2f (goal <= 2)\n",
              freshSeconds * 1e3, megabytes / freshSeconds, freshSeconds / freshReferenceSeconds);
  std::printf("reference, reused parser : %8.2f ms  %8.1f MB/s\n", referenceSeconds * 1e3,
              megabytes / referenceSeconds);
  std::printf("JSONParser (reused)      : %8.2f ms  %8.1f MB/s  ratio %.2f\n", reusedSeconds * 1e3,
              megabytes / reusedSeconds, reusedSeconds / referenceSeconds);
  std::printf("parseJSON vs reused reference: ratio %.2f\n", freshSeconds / referenceSeconds);
  std::printf("writeJSON                : %8.2f ms  %8.1f MB/s\n", writeSeconds * 1e3,
              megabytes / writeSeconds);

  return {std::move(figures)};
}

}  // namespace
}  // namespace nimbrel::bench

int main(int argc, char** argv) {
  double sizeMB = 10;
  int runs = 9;
  return nimbrel::bench::runBenchmark(
      argc, argv, "bench_json",
      nimbrel::bench::BenchOptions().number("size-mb", sizeMB).integer("runs", runs),
      [&] { return nimbrel::bench::run(sizeMB, runs); });
}

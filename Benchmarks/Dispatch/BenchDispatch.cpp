// Cost of a hop onto a serial queue and back, against the same round trips
// made with a bare mutex and condition variable between two threads, measured
// in the same run so that the ratio does not depend on the machine.
//
//   bench_dispatch [--summary <file.json>] [--round-trips <n>] [--repetitions <n>]

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "Dispatch/DispatchQueue.h"

namespace nimbrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double nanosPerRoundTrip(int roundTrips, void (*run)(int)) {
  const auto start = Clock::now();
  run(roundTrips);
  const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
  return elapsed.count() / roundTrips;
}

// One measured variant: its samples, and its ratio to the reference sample
// taken right before it in the same repetition.
struct Variant {
  const char* key;
  void (*run)(int);
  std::vector<double> nanos;
  std::vector<double> ratios;
};

// The reference: a request and an answer handed between two threads through
// a mutex and two condition variables.
void referenceHandoff(int roundTrips) {
  std::mutex mutex;
  std::condition_variable requested;
  std::condition_variable answered;
  int pending = 0;  // 1: request waiting, 2: answer waiting
  std::thread responder([&] {
    for (int i = 0; i < roundTrips; ++i) {
      std::unique_lock lock(mutex);
      requested.wait(lock, [&] { return pending == 1; });
      pending = 2;
      answered.notify_one();
    }
  });
  for (int i = 0; i < roundTrips; ++i) {
    std::unique_lock lock(mutex);
    pending = 1;
    requested.notify_one();
    answered.wait(lock, [&] { return pending == 2; });
    pending = 0;
  }
  responder.join();
}

// A thread submits a block to a serial queue and waits until the block has
// handed back to it, the way a caller waits for work it sent to a queue.
void serialQueueHop(int roundTrips) {
  static const DispatchQueue queue("bench.hop");
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  for (int i = 0; i < roundTrips; ++i) {
    queue.async([&] {
      std::lock_guard lock(mutex);
      done = true;
      answered.notify_one();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
    done = false;
  }
}

// Two serial queues bouncing a block between them, the hop that chained
// asynchronous code makes; the caller only waits for the end.
void queueToQueuePingPong(int roundTrips) {
  static const DispatchQueue first("bench.ping");
  static const DispatchQueue second("bench.pong");
  DispatchGroup finished;
  finished.enter();
  std::function<void(int)> ping = [&](int left) {
    if (left == 0) {
      finished.leave();
      return;
    }
    second.async([&, left] { first.async([&, left] { ping(left - 1); }); });
  };
  first.async([&] { ping(roundTrips); });
  finished.wait();
  first.sync([] {});  // the block that made the last call may still be returning
}

// `sync` onto an idle serial queue: no hop at all, the block runs on the caller.
void idleSerialSync(int calls) {
  static const DispatchQueue queue("bench.sync");
  int counter = 0;
  for (int i = 0; i < calls; ++i) queue.sync([&] { ++counter; });
  if (counter != calls) std::abort();
}

BenchResult run(int roundTrips, int repetitions) {
  // The reference runs right before each variant in every repetition, so a
  // burst of load on the machine hits both sides of a ratio alike.
  Variant variants[] = {
      {"hop", serialQueueHop, {}, {}},
      {"queue_pingpong", queueToQueuePingPong, {}, {}},
      {"sync", idleSerialSync, {}, {}},
  };
  std::vector<double> referenceNanos;
  referenceHandoff(roundTrips / 10 + 1);  // warm up threads and allocator
  for (Variant& variant : variants) variant.run(roundTrips / 10 + 1);
  for (int r = 0; r < repetitions; ++r) {
    for (Variant& variant : variants) {
      const double reference = nanosPerRoundTrip(roundTrips, referenceHandoff);
      const double nanos = nanosPerRoundTrip(roundTrips, variant.run);
      referenceNanos.push_back(reference);
      variant.nanos.push_back(nanos);
      variant.ratios.push_back(nanos / reference);
    }
  }
  const double reference = median(referenceNanos);
  const double hop = median(variants[0].nanos);
  const double hopRatio = median(variants[0].ratios);
  const double pingPong = median(variants[1].nanos);
  const double pingPongRatio = median(variants[1].ratios);
  const double sync = median(variants[2].nanos);

  std::printf("round trips per run: %d, medians of %d runs\n", roundTrips, repetitions);
  std::printf("reference mutex/condvar handoff:   %9.1f ns per round trip\n", reference);
  std::printf("hop to a serial queue and back:    %9.1f ns per round trip\n", hop);
  std::printf("serial queue <-> serial queue:     %9.1f ns per round trip\n", pingPong);
  std::printf("sync onto an idle serial queue:    %9.1f ns per call\n", sync);
  std::printf("hop ratio (hop / reference):       %9.3f\n", hopRatio);
  std::printf("queue ping-pong ratio:             %9.3f\n", pingPongRatio);

  return {{
      {"dispatch.reference_ns", reference},
      {"dispatch.hop_ns", hop},
      {"dispatch.hop_ratio", hopRatio},
      {"dispatch.queue_pingpong_ns", pingPong},
      {"dispatch.queue_pingpong_ratio", pingPongRatio},
      {"dispatch.sync_ns", sync},
  }};
}

}  // namespace
}  // namespace nimbrel::bench

int main(int argc, char** argv) {
  int roundTrips = 20000;
  int repetitions = 5;
  return nimbrel::bench::runBenchmark(argc, argv, "bench_dispatch",
                                      nimbrel::bench::BenchOptions()
                                          .integer("round-trips", roundTrips)
                                          .integer("repetitions", repetitions),
                                      [&] { return nimbrel::bench::run(roundTrips, repetitions); });
}

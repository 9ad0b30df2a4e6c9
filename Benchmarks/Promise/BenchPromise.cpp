// What chaining and observation cost over plain calls, measured as ratios
// against a reference run in the same process, so the figures do not depend
// on the machine:
// - a chain of ten `then` steps, built and resolved once per iteration,
//   against the same ten closures called one after another (which the
//   optimiser folds) and called through `std::function`;
// - a set of an `Observable` with ten observers, against the same ten
//   observers called from a plain vector.
//
//   bench_promise [--iterations <n>] [--repetitions <n>]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "Benchmarks/Support/MachineLoad.h"
#include "Observation/Observable.h"
#include "Promise/Promise.h"

namespace nimbrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps the optimiser from folding a value it cannot see used.
template <class T>
void keep(T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

template <class F>
double nanosPerIteration(int iterations, F&& run) {
  const auto start = Clock::now();
  run(iterations);
  const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
  return elapsed.count() / iterations;
}

constexpr int kObservers = 10;

// The ten closures both chain variants run: step k adds k + 1.
auto step(int k) {
  return [k](int v) { return v + k + 1; };
}

void closuresDirectly(int iterations) {
  for (int i = 0; i < iterations; ++i) {
    int v = i;
    keep(v);
    v = step(0)(v);
    v = step(1)(v);
    v = step(2)(v);
    v = step(3)(v);
    v = step(4)(v);
    v = step(5)(v);
    v = step(6)(v);
    v = step(7)(v);
    v = step(8)(v);
    v = step(9)(v);
    keep(v);
  }
}

// The same closures behind `std::function`, which the optimiser cannot fold
// into one addition: the cost of calling them at all.
void closuresThroughFunction(int iterations) {
  std::vector<std::function<int(int)>> steps;
  for (int k = 0; k < 10; ++k) steps.emplace_back(step(k));
  for (int i = 0; i < iterations; ++i) {
    int v = i;
    keep(v);
    for (const auto& f : steps) v = f(v);
    keep(v);
  }
}

void chainOfThen(int iterations) {
  for (int i = 0; i < iterations; ++i) {
    Promise<int> head;
    Promise<int> tail = head.then(step(0))
                            .then(step(1))
                            .then(step(2))
                            .then(step(3))
                            .then(step(4))
                            .then(step(5))
                            .then(step(6))
                            .then(step(7))
                            .then(step(8))
                            .then(step(9));
    head.resolve(i);
    int v = tail.result()->value();
    keep(v);
  }
}

void observersFromVector(int iterations) {
  long sum = 0;
  std::vector<std::function<void(const int&, const int&)>> observers;
  for (int k = 0; k < kObservers; ++k) {
    observers.emplace_back([&sum](const int& now, const int& before) { sum += now - before; });
  }
  int value = 0;
  for (int i = 0; i < iterations; ++i) {
    const int old = value;
    value = i;
    for (const auto& observer : observers) observer(value, old);
  }
  keep(sum);
}

void observableSet(int iterations) {
  long sum = 0;
  auto observable = Observable<int>::make(0);
  std::vector<AnyCancellable> tokens;
  for (int k = 0; k < kObservers; ++k) {
    tokens.push_back(
        observable->observe(ObserverNotification::change,
                            [&sum](const int& now, const int& before) { sum += now - before; }));
  }
  for (int i = 0; i < iterations; ++i) observable->setValue(i);
  keep(sum);
}

struct Pair {
  const char* name;
  void (*reference)(int);
  void (*measured)(int);
  std::vector<double> referenceNanos;
  std::vector<double> measuredNanos;
  std::vector<double> ratios;
};

BenchResult run(int iterations, int repetitions) {
  if (oneMinuteLoad() >= 1) std::printf("(busy machine: the ratios are rough)\n");

  Pair pairs[] = {
      {"then x10 / direct calls", closuresDirectly, chainOfThen, {}, {}, {}},
      {"then x10 / std::function calls", closuresThroughFunction, chainOfThen, {}, {}, {}},
      {"Observable set, 10 observers", observersFromVector, observableSet, {}, {}, {}},
  };
  for (int r = 0; r < repetitions; ++r) {
    for (Pair& pair : pairs) {
      const double reference = nanosPerIteration(iterations, pair.reference);
      const double measured = nanosPerIteration(iterations, pair.measured);
      pair.referenceNanos.push_back(reference);
      pair.measuredNanos.push_back(measured);
      pair.ratios.push_back(measured / reference);
    }
  }
  std::printf("%-30s %14s %14s %10s   (median of %d runs of %d)\n", "", "reference ns",
              "measured ns", "ratio", repetitions, iterations);
  for (const Pair& pair : pairs) {
    std::printf("%-30s %14.2f %14.2f %10.1f\n", pair.name, median(pair.referenceNanos),
                median(pair.measuredNanos), median(pair.ratios));
  }
  return {};
}

}  // namespace
}  // namespace nimbrel::bench

int main(int argc, char** argv) {
  int iterations = 1000000;
  int repetitions = 5;
  return nimbrel::bench::runBenchmark(argc, argv, "bench_promise",
                                      nimbrel::bench::BenchOptions()
                                          .integer("iterations", iterations)
                                          .integer("repetitions", repetitions),
                                      [&] { return nimbrel::bench::run(iterations, repetitions); });
}

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbrel::bench {

// Named figures, in the order they are printed and stored.
using Figures = std::vector<std::pair<std::string, double>>;

// What one benchmark run gives back: its figures for the summary file and,
// when a check or a step failed, why ("digests differ", an error's text).
struct BenchResult {
  BenchResult(Figures named = {}, std::string why = {})
      : figures(std::move(named)), failure(std::move(why)) {}

  Figures figures;
  std::string failure;

  static BenchResult failed(std::string why) { return {{}, std::move(why)}; }
};

// The options of one benchmark program beyond "--summary <file>", which every
// program takes. Each is "--<name> <value>" and writes into the caller's
// variable, whose value before parsing is the default.
class BenchOptions {
 public:
  // An integer, raised to at least `minimum`.
  BenchOptions& integer(std::string name, int& value, int minimum = 1);
  // A number (as atof reads it).
  BenchOptions& number(std::string name, double& value);
  // A text; `placeholder` stands for it in the usage line.
  BenchOptions& text(std::string name, std::string& value, const char* placeholder = "<text>");
  // "--<name>" alone: sets `value` to true.
  BenchOptions& flag(std::string name, bool& value);

  // Reads `argv` (after the program name); false for an argument that is
  // not an option here or lacks its value. `summaryPath` gets "--summary".
  bool parse(int argc, char** argv, std::string& summaryPath) const;
  // "[--runs <n>] [--size-mb <x>] [--only <text>] [--fast] [--summary <file>]".
  std::string usage() const;

 private:
  struct Option {
    std::string name;
    std::function<void(const char*)> read;  // given nullptr for a flag
    const char* placeholder;                // nullptr for a flag
  };
  std::vector<Option> options_;
};

// The main of every benchmark program (`program` is its name in messages):
//   - an argument `options` does not know: "usage: <program> <usage>" on
//     standard error, exit status 2;
//   - else prints the machine line and runs `body`;
//   - merges the figures it returns into the summary file when "--summary"
//     named one (see `mergeSummary`);
//   - a failure of the body or of the merge is printed as
//     "<program>: <text>" on standard error, exit status 1; else 0.
int runBenchmark(int argc, char** argv, std::string_view program, const BenchOptions& options,
                 const std::function<BenchResult()>& body);

}  // namespace nimbrel::bench

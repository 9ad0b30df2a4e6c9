/*
 * Turns a benchmark's command line into writes to the caller's variables, runs its body and
 * reduces the outcome to an exit status. Each registered option holds a reader that captures the
 * caller's variable by reference, so that variable must outlive parsing. Parsing comes first and
 * the body runs only when it succeeds, so the body sees final values. Figures are merged before
 * the body's own failure is reported, so a run that failed a check can still store what it
 * measured.
 */
#include "Benchmarks/Support/BenchMain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Benchmarks/Support/BenchSummary.h"
#include "Benchmarks/Support/MachineLoad.h"

namespace nimbrel::bench {

BenchOptions& BenchOptions::integer(std::string name, int& value, int minimum) {
  // The minimum bounds parsed values only: with a minimum of 1, "0" stores 1, while a default of 0
  // stays when the option is absent.
  options_.push_back(
      {std::move(name),
       [&value, minimum](const char* text) { value = std::max(minimum, std::atoi(text)); }, "<n>"});
  return *this;
}

BenchOptions& BenchOptions::number(std::string name, double& value) {
  options_.push_back(
      {std::move(name), [&value](const char* text) { value = std::atof(text); }, "<x>"});
  return *this;
}

BenchOptions& BenchOptions::text(std::string name, std::string& value, const char* placeholder) {
  options_.push_back({std::move(name), [&value](const char* text) { value = text; }, placeholder});
  return *this;
}

BenchOptions& BenchOptions::flag(std::string name, bool& value) {
  options_.push_back({std::move(name), [&value](const char*) { value = true; }, nullptr});
  return *this;
}

bool BenchOptions::parse(int argc, char** argv, std::string& summaryPath) const {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with("--")) return false;
    const std::string_view name = argument.substr(2);
    // Matched before the table, so an option registered as "summary" would never be reached.
    if (name == "summary") {
      if (i + 1 >= argc) return false;
      summaryPath = argv[++i];
      continue;
    }
    const auto option = std::find_if(options_.begin(), options_.end(),
                                     [&](const Option& each) { return each.name == name; });
    if (option == options_.end()) return false;
    // A flag takes no following word: in "--fast 1" the "1" becomes the next argument and is
    // refused for lacking "--".
    if (option->placeholder == nullptr) {
      option->read(nullptr);
    } else if (i + 1 < argc) {
      option->read(argv[++i]);
    } else {
      return false;
    }
  }
  return true;
}

std::string BenchOptions::usage() const {
  std::string text;
  for (const Option& option : options_) {
    text += "[--" + option.name;
    if (option.placeholder != nullptr) text += std::string(" ") + option.placeholder;
    text += "] ";
  }
  return text + "[--summary <file>]";
}

int runBenchmark(int argc, char** argv, std::string_view program, const BenchOptions& options,
                 const std::function<BenchResult()>& body) {
  // A string_view need not end in a null character, which "%s" requires.
  const std::string name(program);
  std::string summaryPath;
  if (!options.parse(argc, argv, summaryPath)) {
    std::fprintf(stderr, "usage: %s %s\n", name.c_str(), options.usage().c_str());
    return 2;
  }
  printMachineLine();
  const BenchResult result = body();
  int status = 0;
  if (!summaryPath.empty() && !result.figures.empty()) {
    const std::string failure = mergeSummary(summaryPath, result.figures);
    if (!failure.empty()) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), failure.c_str());
      status = 1;
    }
  }
  if (!result.failure.empty()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), result.failure.c_str());
    status = 1;
  }
  return status;
}

}  // namespace nimbrel::bench

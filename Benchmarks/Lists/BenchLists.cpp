// Keystroke to redraw in the interactive list over 100,000 items that the
// host filters: each typed (or erased) character runs the fuzzy filter,
// groups the matches by section and draws the screen (ncurses, 120 x 40, to
// /dev/null), with no message to the extension. Beside it, in the same run,
// fzf's own filter (`fzf --filter`, process start included) over the same
// lines for the same texts, when fzf is installed.
//
// Usage: bench_lists [--summary <file>] [--items <n>]
// Figures: lists.keystroke_ms_median, lists.keystroke_ms_p95 (milliseconds
// per keystroke; the goal is a frame, 16 ms) and, with fzf,
// lists.fzf_filter_ms_median.

#define NCURSES_WIDECHAR 1
#include <ncurses.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "API/ListFuzzyFilter.h"
#include "Apps/nimbrel/ListRows.h"
#include "Apps/nimbrel/TerminalListDrawing.h"
#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "FileSystem/Directories.h"
#include "Process/ProcessRunner.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<nimbrel::ListItem> makeItems(std::size_t count) {
  static const char* const kWords[] = {"alpha", "bravo",  "report", "invoice", "draft",  "notes",
                                       "photo", "budget", "travel", "recipe",  "backup", "slides",
                                       "music", "letter", "plan",   "summary", "kernel", "garden"};
  std::mt19937 generator(20240601);
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  std::vector<nimbrel::ListItem> items;
  items.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    // Appended, not `"i" + string`: GCC 12 at -O3 warns falsely (-Wrestrict)
    // on a literal added to a temporary string.
    std::string id(1, 'i');
    id += std::to_string(index);
    nimbrel::ListItem item(std::move(id),
                           std::string(kWords[word(generator)]) + " " + kWords[word(generator)] +
                               " " + std::to_string(index),
                           std::string("folder ") + kWords[word(generator)]);
    item.keywords = {kWords[word(generator)]};
    item.section = std::string("Section ") + std::to_string(index % 8);
    items.push_back(std::move(item));
  }
  return items;
}

// The filter texts of typing `typed`, one character at a time, then erasing
// it again.
std::vector<std::string> keystrokes(const std::string& typed) {
  std::vector<std::string> texts;
  for (std::size_t length = 1; length <= typed.size(); ++length)
    texts.push_back(typed.substr(0, length));
  for (std::size_t length = typed.size(); length-- > 0;) texts.push_back(typed.substr(0, length));
  return texts;
}

// One run: the keystrokes over the host's filter and drawing, then fzf.
nimbrel::bench::BenchResult measure(std::size_t count) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");

  nimbrel::List list(makeItems(count));
  list.filtering = nimbrel::ListFiltering::host;
  const std::vector<std::string> texts = keystrokes("rep 12 pl");

  // A terminal of its own, drawn to /dev/null.
  FILE* output = std::fopen("/dev/null", "w");
  FILE* input = std::fopen("/dev/null", "r");
  SCREEN* screen = newterm("xterm-256color", output, input);
  if (screen == nullptr) {
    return nimbrel::bench::BenchResult::failed("cannot make a terminal (terminfo xterm-256color)");
  }
  resizeterm(40, 120);

  nimbrel::ListFuzzyFilter filter(list.items);
  nimbrel::cli::ShownList shown;
  nimbrel::cli::ListScreen state;
  state.setList(&list);
  std::vector<double> samples;
  std::size_t matched = 0;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& text : texts) {
      const auto start = Clock::now();
      shown = nimbrel::cli::arrangeBySection(list.items, filter.filter(text));
      state.shown = &shown;
      state.filterText = text;
      state.selection = 0;
      state.firstRow = 0;
      nimbrel::cli::drawListScreen(state);
      if (round > 0) samples.push_back(millisecondsSince(start));  // the first round warms up
      matched += shown.items.size();
    }
  }
  endwin();
  delscreen(screen);
  std::fclose(output);
  std::fclose(input);
  const double median = nimbrel::bench::median(samples);
  const double p95 = nimbrel::bench::percentile(samples, 95);
  std::printf(
      "host filter, %zu items: keystroke to redraw %.2f ms median, %.2f ms p95 (%zu rows "
      "matched in all)\n",
      count, median, p95, matched);

  nimbrel::bench::Figures figures = {{"lists.keystroke_ms_median", median},
                                     {"lists.keystroke_ms_p95", p95}};
  if (std::system("command -v fzf >/dev/null 2>&1") != 0) {
    std::printf("fzf is not installed: no comparison\n");
    return figures;
  }
  std::string lines;
  for (const nimbrel::ListItem& item : list.items) {
    lines += item.title + " " + item.subtitle + " " + item.keywords.front() + "\n";
  }
  std::vector<double> fzfSamples;
  for (const std::string& text : texts) {
    nimbrel::ProcessLaunch launch;
    launch.program = "fzf";
    launch.arguments = {"--filter", text};
    launch.input = lines;
    const auto start = Clock::now();
    auto ran = nimbrel::ProcessRunner::system().run(launch);
    if (!ran) return nimbrel::bench::BenchResult::failed(ran.error().localizedDescription());
    fzfSamples.push_back(millisecondsSince(start));
  }
  const double fzf = nimbrel::bench::median(fzfSamples);
  std::printf("fzf --filter over the same lines: %.2f ms median per text\n", fzf);
  figures.push_back({"lists.fzf_filter_ms_median", fzf});
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 100'000;
  nimbrel::bench::BenchOptions options;
  options.integer("items", count);
  return nimbrel::bench::runBenchmark(argc, argv, "bench_lists", options,
                                      [&] { return measure(static_cast<std::size_t>(count)); });
}

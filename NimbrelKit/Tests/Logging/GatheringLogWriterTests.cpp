/*
 * Checks that a writer which gathers log lines in memory loses, cuts or reorders none of them.
 * Threads first share one writer and the file is parsed back; then a batch of lines goes straight
 * into a capped file to show where it splits. Last, child processes write a record and end by
 * signal, abort or exit, and the parent looks for that record in a log they all append to.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FileSystem/UniqueFd.h"
#include "Foundation/Precondition.h"
#include "Logging/CappedLogFile.h"
#include "Logging/ConsoleOutput.h"
#include "Logging/GatheringLogWriter.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using testing::ScratchDirectory;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerReportsFaults = true;
#else
constexpr bool kSanitizerReportsFaults = false;
#endif

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

UniqueFd openLog(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
}

TEST(GatheringLogWriter, LinesFromManyThreadsArriveWholeAndInTheirOrder) {
  ScratchDirectory directory;
  const auto path = directory.path() / "log";
  // Declared outside the block below, so the descriptor stays open until the writer that uses its
  // number is gone.
  const UniqueFd fd = openLog(path);
  constexpr int kThreads = 4;
  constexpr int kLines = 5000;
  {
    auto writer = std::make_shared<GatheringLogWriter>(fd.get());
    const ConsoleOutput output(writer);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
      threads.emplace_back([&, thread] {
        for (int line = 0; line < kLines; ++line) {
          // Some lines longer than half the buffer, written at once.
          const std::string padding(line % 1000 == 0 ? GatheringLogWriter::kBufferSize : 20, 'x');
          output.write("thread " + std::to_string(thread) + " line " + std::to_string(line) + " " +
                       padding + "\n");
        }
      });
    }
    for (auto& thread : threads) thread.join();
    // Lines may still sit in the buffer after the join, so the file is complete only after this
    // call.
    writer->flush();
    EXPECT_EQ(linesOf(directory.read(path.string())).size(),
              static_cast<std::size_t>(kThreads * kLines));
  }
  // The next line number expected from each thread. Threads may interleave freely, but the lines
  // of any one thread must read 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : linesOf(directory.read(path.string()))) {
    int thread = -1;
    int number = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &thread, &number), 2) << line;
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
    EXPECT_EQ(number, next[static_cast<std::size_t>(thread)]++) << line;
    EXPECT_EQ(line.back(), 'x') << "cut: " << line.substr(0, 40);
  }
}

TEST(GatheringLogWriter, BatchesIntoACappedFileRotateBetweenLines) {
  ScratchDirectory directory;
  const auto path = directory.path() / "service.log";
  constexpr std::size_t kCap = 1000;
  auto file = CappedLogFile::open(path, {.cap = kCap, .followers = {}});
  ASSERT_TRUE(file.ok()) << file.error().description();
  std::string batch;
  for (int line = 0; line < 30; ++line) {
    batch += "line " + std::to_string(line) + " " + std::string(40, 'y') + "\n";
  }
  (*file)->writeLines(batch);
  const std::string current = directory.read(path.string());
  const std::string previous = directory.read("service.log.1");
  EXPECT_LE(current.size(), kCap);
  EXPECT_LE(previous.size(), kCap);
  // Comparing with the end of the batch allows for older lines rotated away, but not for a gap, a
  // repeat or a changed order between the two files.
  EXPECT_EQ(previous + current, batch.substr(batch.size() - previous.size() - current.size()));
  EXPECT_EQ(previous.front(), 'l');
  EXPECT_EQ(current.front(), 'l');
  EXPECT_EQ(current.back(), '\n');
}

// The child process writes one record, dies as the case says, and the
// record is in the log. Death tests re-run this binary, so the log's path
// travels in the environment, set by the first (parent) run only.
TEST(GatheringLogWriterDeathTest, ARecordRightBeforeTheProcessEndsIsInTheLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDirectory directory;
  ::setenv("NIMBREL_TEST_GATHERED_LOG", directory.file("log").c_str(), 0);
  // A re-run has a scratch directory of its own, so the path must be read back from the
  // environment to reach the log the parent checks.
  const std::string path = std::getenv("NIMBREL_TEST_GATHERED_LOG");
  struct Case {
    const char* name;
    void (*end)();
    int signal;  // 0: exits with status 0
  };
  const Case cases[] = {
      {"terminated", [] { ::kill(::getpid(), SIGTERM); }, SIGTERM},
      {"segmentation fault", [] { ::raise(SIGSEGV); }, SIGSEGV},
      {"abort", [] { std::abort(); }, SIGABRT},
      {"failed precondition", [] { precondition(false, "broken"); }, SIGABRT},
      {"exit", [] { std::exit(0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record = std::string("record before ") + c.name;
    const auto child = [&] {
      const UniqueFd fd = openLog(path);
      // Leaked like the loggers' outputs: the process ends with it.
      auto* writer = new GatheringLogWriter(fd.get());
      // No flush follows, so the writer itself has to get the record into the file before the
      // process is gone.
      writer->write(record + "\n");
      c.end();
      // Keeps the child from returning while a signal is still on its way; a death test fails if
      // its statement returns.
      for (;;) ::pause();
    };
    if (c.signal == 0) {
      EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    } else {
      // A sanitizer's own handler, which ours hands a fault on to, reports
      // it and ends the process its own way.
      const int signal = c.signal;
      const auto killed = [signal](int status) {
        if (kSanitizerReportsFaults && signal == SIGSEGV) return status != 0;
        // The process must die of the signal itself; a handler that saved the record and then
        // exited with a status would not pass.
        return WIFSIGNALED(status) && WTERMSIG(status) == signal;
      };
      EXPECT_EXIT(child(), killed, "");
    }
    // The log keeps the records of earlier cases, so this searches for the one that carries the
    // case's own name.
    const auto lines = linesOf(directory.read(path));
    EXPECT_NE(std::find(lines.begin(), lines.end(), record), lines.end());
  }
}

}  // namespace
}  // namespace nimbrel

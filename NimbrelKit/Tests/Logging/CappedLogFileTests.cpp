/*
 * Checks that a log file with a size cap moves its full contents into a single ".1" file and goes
 * on in a fresh one. The tests work on real files in a scratch directory and read them back after
 * the writes: a flood from four threads, a descriptor that has to follow the rotation, and a path
 * that must be refused.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FileSystem/UniqueFd.h"
#include "Logging/CappedLogFile.h"
#include "Logging/LogSettings.h"
#include "Logging/Logger.h"
#include "Logging/SimpleLogHandler.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using testing::ScratchDirectory;

std::string contents(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

TEST(CappedLogFile, AFloodOfRecordsKeepsEveryFileUnderItsCap) {
  ScratchDirectory directory;
  const auto path = directory.path() / "service.log";
  constexpr std::size_t kCap = 64 * 1024;
  auto file = CappedLogFile::open(path, {.cap = kCap, .followers = {}});
  ASSERT_TRUE(file.ok()) << file.error().description();
  LogSettings settings;
  settings.minimumLevel = Logger::Level::debug;
  const Logger logger(std::make_shared<const SimpleLogHandler>(Logger::Category{"Test", ""},
                                                               settings, ConsoleOutput(*file)));

  // Four threads share the file, 1,000,000 records in all.
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&logger, thread] {
      // Even at 11 bytes a record the flood passes 10 MB, over 150 times the cap, so the file has
      // to rotate again and again.
      for (int index = 0; index < 250'000; ++index) {
        logger.info("record " + std::to_string(thread) + "-" + std::to_string(index));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  logger.info("last record");

  // Rotation comes before the line that would cross the cap, so a full file stops short of it by
  // less than one line, which the 100 bytes allow for.
  const auto previous = directory.path() / "service.log.1";
  EXPECT_LE(std::filesystem::file_size(path), kCap);
  EXPECT_LE(std::filesystem::file_size(previous), kCap);
  // The previous file was full, and nothing else was left behind.
  EXPECT_GT(std::filesystem::file_size(previous), kCap - 100);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()),
                          std::filesystem::directory_iterator()),
            2);
  // Lines are whole in both files; the newest is in the current one.
  for (const auto& written : {path, previous}) {
    const std::string text = contents(written);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      ASSERT_NE(line.find("record"), std::string::npos) << line;
    }
  }
  EXPECT_NE(contents(path).find("last record\n"), std::string::npos);
}

TEST(CappedLogFile, ContinuesAnExistingFileAndMovesFollowersToTheFreshOne) {
  ScratchDirectory directory;
  const auto path = directory.path() / "service.log";
  { std::ofstream(path) << std::string(90, 'o') << '\n'; }
  UniqueFd follower(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_TRUE(follower);
  UniqueFd own(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  auto file =
      CappedLogFile::adopt(std::move(own), path, {.cap = 100, .followers = {follower.get()}});

  file->write("0123456789\n");  // 91 + 11 > 100: the old lines move aside
  // The descriptor number is the one opened before the rotation, yet its bytes must land in the
  // fresh file, which then holds 11 + 7 = 18.
  ASSERT_EQ(::write(follower.get(), "direct\n", 7), 7);
  file->write(std::string(150, 'x') + "\n");  // longer than the cap: cut to it

  // The long line does not fit after those 18 bytes, so a second rotation replaces the older file
  // and the 'o' line is gone.
  EXPECT_EQ(contents(directory.path() / "service.log.1"), "0123456789\ndirect\n");
  EXPECT_EQ(contents(path), std::string(99, 'x') + "\n");
}

TEST(CappedLogFile, RefusesWhatIsNoRegularFile) {
  // A character device can be opened for writing, so a successful open alone must not be enough.
  EXPECT_FALSE(CappedLogFile::open("/dev/null", {}).ok());
}

}  // namespace
}  // namespace nimbrel

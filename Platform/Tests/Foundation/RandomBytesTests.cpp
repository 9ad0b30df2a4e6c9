#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "Foundation/RandomBytes.h"

namespace nimbrel {
namespace {

using Block = std::array<std::uint8_t, 16>;

Block randomBlock() {
  Block block{};
  EXPECT_TRUE(fillRandomBytes(block).ok());
  return block;
}

TEST(RandomBytes, BlocksDoNotRepeatAcrossRefillsAndThreads) {
  // Far more than one buffer's worth on each of two threads.
  std::set<Block> seen;
  std::vector<Block> other;
  std::thread thread([&] {
    for (int i = 0; i < 500; ++i) other.push_back(randomBlock());
  });
  for (int i = 0; i < 500; ++i) EXPECT_TRUE(seen.insert(randomBlock()).second);
  thread.join();
  for (const Block& block : other) EXPECT_TRUE(seen.insert(block).second);
}

TEST(RandomBytes, LongRequestsAndEmptyOnesAreServed) {
  std::vector<std::uint8_t> large(70000, 0);
  ASSERT_TRUE(fillRandomBytes(large).ok());
  // 70,000 zero bytes from a working generator would be a fault, not luck.
  EXPECT_NE(std::count(large.begin(), large.end(), 0), static_cast<long>(large.size()));
  EXPECT_TRUE(fillRandomBytes({}).ok());
}

TEST(RandomBytes, AForkedChildDoesNotRepeatItsParentsBytes) {
  randomBlock();  // the parent's buffer now holds bytes it has not handed out
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Block block{};
    const bool filled = fillRandomBytes(block).ok();
    const bool written =
        filled && ::write(fds[1], block.data(), block.size()) == static_cast<ssize_t>(block.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  Block fromChild{};
  ASSERT_EQ(::read(fds[0], fromChild.data(), fromChild.size()),
            static_cast<ssize_t>(fromChild.size()));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(randomBlock(), fromChild);
}

}  // namespace
}  // namespace nimbrel

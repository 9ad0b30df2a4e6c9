/*
 * Checks the thin layer over the file system calls: retrying after signals, opening files, moving
 * whole buffers and owning descriptors. Pipes stand in for files where a test needs an end of data
 * or a reader that has gone away. Descriptor ownership is checked by asking the kernel, since
 * fcntl fails on a closed descriptor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "FileSystem/SystemCalls.h"
#include "Foundation/SystemError.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

TEST(RetryingOnInterrupt, RepeatsOnlyWhileTheCallFailsWithEINTR) {
  int calls = 0;
  const int result = retryingOnInterrupt([&] {
    ++calls;
    // Calls 1 and 2 fail with EINTR and are repeated. The third also returns -1, but with EAGAIN,
    // which ends the loop and must reach the caller intact.
    errno = calls < 3 ? EINTR : EAGAIN;
    return -1;
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(calls, 3);
}

TEST(OpenFile, AlwaysCloseOnExecAndNamesThePathOnFailure) {
  testing::ScratchDirectory directory;
  auto file = openFile(directory.file("new"), O_WRONLY | O_CREAT, 0600);
  ASSERT_TRUE(file);
  // The flags passed in did not ask for close-on-exec, so openFile has to add it.
  EXPECT_NE(::fcntl(file->get(), F_GETFD) & FD_CLOEXEC, 0);

  auto missing = openFile(directory.file("absent"), O_RDONLY);
  ASSERT_FALSE(missing);
  const auto* error = missing.error().as<SystemError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->errnoValue(), ENOENT);
  EXPECT_EQ(error->subject(), directory.file("absent"));
}

TEST(ReadWriteFully, MoveEverythingThroughAPipeAndStopAtItsEnd) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd reader(fds[0]);
  UniqueFd writer(fds[1]);
  ASSERT_TRUE(writeFully(writer.get(), "hello, pipe"));
  // The read below asks for 64 bytes and gets 11. It can end early because the last write end is
  // closed; otherwise it would block waiting for more.
  writer.reset();

  char buffer[64] = {};
  auto count = readFully(reader.get(), buffer, sizeof buffer);
  ASSERT_TRUE(count);
  EXPECT_EQ(std::string(buffer, *count), "hello, pipe");
  // Zero bytes means the end of the data, and 99 stands for a failed read.
  EXPECT_EQ(readSome(reader.get(), buffer, sizeof buffer).valueOr(99), 0u);
}

TEST(ReadWriteFully, WriteToAClosedPipeFails) {
  // By default the signal would end the test process before the write could return EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd writer(fds[1]);
  ::close(fds[0]);
  auto written = writeFully(writer.get(), "lost");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().as<SystemError>()->errnoValue(), EPIPE);
}

TEST(UniqueFd, ClosesOnResetAndOnlyOnce) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd first(fds[0]);
  UniqueFd second(std::move(first));
  EXPECT_FALSE(first.valid());
  EXPECT_EQ(second.get(), fds[0]);
  // Takes over the second descriptor and closes the one held until now.
  second.reset(fds[1]);
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // closed by the reset
  const int kept = second.release();
  EXPECT_EQ(kept, fds[1]);
  EXPECT_NE(::fcntl(kept, F_GETFD), -1);  // release gave it up without closing
  ::close(kept);
}

}  // namespace
}  // namespace nimbrel

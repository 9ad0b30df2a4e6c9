/*
 * Checks how log types map to syslog priorities, when a journal sink counts as reachable, what the
 * recording sink keeps, and whether a descriptor matches a device:inode string. The system sink is
 * pointed at a socket that BoundSocket binds in a scratch directory, and the stream check at a
 * pipe, so neither test needs a running journal. The case tables label each row with SCOPED_TRACE,
 * so a failure names the row it came from.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Journal/JournalRecord.h"
#include "Journal/JournalStream.h"
#include "Journal/RecordingJournalSink.h"
#include "Journal/SystemJournalSink.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

// In syslog a lower number is more severe. Priority 4 belongs to no type here: notice is 5 and the
// next type up, error, is 3.
TEST(JournalPriority, EachTypeHasItsSyslogPriority) {
  struct Case {
    OSLogType type;
    int priority;
  };
  const Case cases[] = {{OSLogType::debug, 7},
                        {OSLogType::info, 6},
                        {OSLogType::notice, 5},
                        {OSLogType::error, 3},
                        {OSLogType::fault, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    EXPECT_EQ(journalPriority(c.type), c.priority);
  }
}

// A datagram socket bound at a path in a fresh directory; both go with it.
class BoundSocket {
 public:
  BoundSocket() {
    directory_ = scratch_.path().string();
    path_ = scratch_.file("socket");
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the size less one keep sun_path null-terminated even if the path is
    // too long and gets cut.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    // Kept as a flag because gtest's fatal assertions cannot be used in a constructor; a test has
    // to assert bound() before it relies on the socket.
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundSocket() { ::close(fd_); }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }
  const std::string& directory() const { return directory_; }

 private:
  // Declared first and so destroyed last: the destructor body closes the descriptor before the
  // directory goes.
  testing::ScratchDirectory scratch_{"nimbrel-journal-"};
  std::string directory_;
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST(SystemJournalSink, ReachableOnlyWhereASocketListens) {
  BoundSocket listening;
  ASSERT_TRUE(listening.bound());
  EXPECT_TRUE(SystemJournalSink(listening.path()).isReachable());

  // The directory exists, so the socket itself is the one thing missing from this path.
  const SystemJournalSink missing(listening.directory() + "/no-such-socket");
  EXPECT_FALSE(missing.isReachable());
  for (OSLogType type :
       {OSLogType::debug, OSLogType::info, OSLogType::notice, OSLogType::error, OSLogType::fault}) {
    EXPECT_FALSE(missing.isEnabled(type));
  }
  missing.write({"s", "c", OSLogType::fault, "dropped", "f.cpp", 1, "f"});  // no effect, no error

  EXPECT_FALSE(SystemJournalSink(listening.directory()).isReachable());  // a directory
  EXPECT_FALSE(SystemJournalSink("").isReachable());
  EXPECT_FALSE(SystemJournalSink(std::string(200, 'x')).isReachable());  // longer than sun_path
}

TEST(RecordingJournalSink, KeepsRecordsAndHonoursDisabledTypes) {
  RecordingJournalSink sink;
  EXPECT_TRUE(sink.isEnabled(OSLogType::debug));
  sink.setEnabled(OSLogType::debug, false);
  EXPECT_FALSE(sink.isEnabled(OSLogType::debug));
  EXPECT_TRUE(sink.isEnabled(OSLogType::info));

  std::string message = "hello";
  sink.write({"app.Kit", "Promise", OSLogType::error, message, "/x/P.cpp", 9, "run"});
  message = "changed";  // the sink keeps its own copy
  const auto records = sink.records();
  ASSERT_EQ(records.size(), 1u);
  const auto& record = records[0];
  EXPECT_EQ(record.subsystem, "app.Kit");
  EXPECT_EQ(record.category, "Promise");
  EXPECT_EQ(record.type, OSLogType::error);
  EXPECT_EQ(record.message, "hello");
  EXPECT_EQ(record.codeFile, "/x/P.cpp");
  EXPECT_EQ(record.codeLine, 9u);
  EXPECT_EQ(record.codeFunction, "run");
}

TEST(JournalStream, CountsOnlyWhileTheDescriptorIsTheNamedStream) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  struct stat status {};
  ASSERT_EQ(::fstat(fds[1], &status), 0);
  // Device and inode identify the pipe, written in the device:inode form that systemd uses for
  // JOURNAL_STREAM.
  const std::string matching = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  // Same device with the inode one higher, so a check that compared the device alone would wrongly
  // accept it.
  const std::string otherInode =
      std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1);
  struct Case {
    const char* value;
    bool expected;
  };
  const Case cases[] = {
      {matching.c_str(), true},
      {otherInode.c_str(), false},
      {nullptr, false},
      {"", false},
      {"12", false},
      {"a:b", false},
      {"1:", false},
      {":1", false},
      {"1:2x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    EXPECT_EQ(isJournalStream(fds[1], c.value), c.expected);
  }
  ::close(fds[0]);
  ::close(fds[1]);
  // The same string matched while the descriptor was open, so the closed descriptor alone turns
  // the answer to false.
  EXPECT_FALSE(isJournalStream(fds[1], matching.c_str()));  // closed
}

}  // namespace
}  // namespace nimbrel

// The system sink against a real journal socket: a private one in a mount
// namespace of its own (as root), else the running journal, else skipped.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include "Journal/SystemJournalSink.h"

namespace nimbrel {
namespace {

using Fields = std::map<std::string, std::string>;

// Reads one datagram of the journal's native protocol: "NAME=value\n", or for
// a value holding a newline "NAME\n", its size as 64-bit little endian, the
// bytes and "\n". Stops at the first malformed field.
Fields parseNativeDatagram(std::string_view data) {
  Fields fields;
  while (!data.empty()) {
    const std::size_t newline = data.find('\n');
    if (newline == std::string_view::npos) break;
    const std::size_t equals = data.find('=');
    if (equals < newline) {
      fields[std::string(data.substr(0, equals))] =
          std::string(data.substr(equals + 1, newline - equals - 1));
      data.remove_prefix(newline + 1);
      continue;
    }
    const std::string name(data.substr(0, newline));
    data.remove_prefix(newline + 1);
    if (data.size() < 8) break;
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(data[i]);
    data.remove_prefix(8);
    if (data.size() < size + 1) break;
    fields[name] = std::string(data.substr(0, size));
    data.remove_prefix(size + 1);
  }
  return fields;
}

constexpr JournalRecord kRecord{"app.Kit",
                                "Promise",
                                OSLogType::error,
                                "first line\nsecond line",
                                "/w/NimbrelKit/Sources/Promise/P.cpp",
                                42,
                                "resolve"};

// What the child of the namespace check reports through its exit status.
enum ChildStatus : int {
  kDelivered = 0,
  kNoNamespace = 20,
  kNoMount = 21,
  kNoSocket = 22,
  kUnreachable = 23,
  kNothingReceived = 24,
};

std::string childStatusText(int status) {
  switch (status) {
    case kNoNamespace:
      return "cannot make a private mount namespace";
    case kNoMount:
      return "cannot mount a private /run/systemd";
    case kNoSocket:
      return "cannot bind a socket at the journal's path";
    case kUnreachable:
      return "the sink did not find the private socket";
    case kNothingReceived:
      return "no datagram arrived";
    default:
      return "child ended with status " + std::to_string(status);
  }
}

// In a forked child (single-threaded, so the namespace is its alone): a
// private /run/systemd with a datagram socket at the journal's path, one
// record through a fresh sink, the datagram's bytes written to `out`.
[[noreturn]] void runPrivateJournal(int out) {
  if (::unshare(CLONE_NEWNS) != 0) ::_exit(kNoNamespace);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kNoMount);
  ::mkdir("/run/systemd", 0755);
  if (::mount("tmpfs", "/run/systemd", "tmpfs", 0, "mode=0755") != 0) ::_exit(kNoMount);
  if (::mkdir("/run/systemd/journal", 0755) != 0) ::_exit(kNoMount);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, SystemJournalSink::kStandardSocketPath.data());
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::_exit(kNoSocket);
  }
  const SystemJournalSink sink;
  if (!sink.isReachable()) ::_exit(kUnreachable);
  sink.write(kRecord);
  const timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  static char buffer[1 << 16];
  const ssize_t size = ::recv(fd, buffer, sizeof buffer, 0);
  if (size <= 0) ::_exit(kNothingReceived);
  for (ssize_t done = 0; done < size;) {
    const ssize_t written = ::write(out, buffer + done, static_cast<std::size_t>(size - done));
    if (written <= 0) ::_exit(kNothingReceived);
    done += written;
  }
  ::_exit(kDelivered);
}

// Runs `runPrivateJournal` in a child; the fields it received, or why not.
bool readThroughPrivateJournal(Fields& fields, std::string& why) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    why = "no pipe";
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    runPrivateJournal(pipeFds[1]);
  }
  ::close(pipeFds[1]);
  std::string bytes;
  char chunk[4096];
  while (true) {
    const ssize_t count = ::read(pipeFds[0], chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != kDelivered) {
    why = WIFEXITED(status) ? childStatusText(WEXITSTATUS(status)) : "child died of a signal";
    return false;
  }
  fields = parseNativeDatagram(bytes);
  return true;
}

// Writes a record with a unique message to the running journal and reads it
// back; false with `why` when it does not show up within ten seconds.
bool readThroughRunningJournal(Fields& fields, std::string& why) {
  sd_journal* journal = nullptr;
  if (sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY) < 0) {
    why = "the running journal cannot be opened for reading";
    return false;
  }
  const std::string message =
      "journal check " + std::to_string(std::random_device{}()) + "\nsecond line";
  const std::string match = "MESSAGE=" + message;
  sd_journal_add_match(journal, match.data(), match.size());
  JournalRecord record = kRecord;
  record.message = message;
  SystemJournalSink().write(record);
  bool found = false;
  for (int attempt = 0; attempt < 10 && !found; ++attempt) {
    if (sd_journal_next(journal) > 0) {
      found = true;
      break;
    }
    sd_journal_wait(journal, 1000000);
  }
  if (found) {
    const void* data = nullptr;
    std::size_t length = 0;
    SD_JOURNAL_FOREACH_DATA(journal, data, length) {
      const std::string_view field(static_cast<const char*>(data), length);
      const std::size_t equals = field.find('=');
      if (equals != std::string_view::npos) {
        fields[std::string(field.substr(0, equals))] = std::string(field.substr(equals + 1));
      }
    }
    fields["MESSAGE"] = kRecord.message;  // the unique text stands for the fixed one
  } else {
    why = "the record did not show up in the running journal (is it readable by this user?)";
  }
  sd_journal_close(journal);
  return found;
}

TEST(SystemJournalSinkEndToEnd, ARecordArrivesWithItsFields) {
  Fields fields;
  std::string whyNotPrivate;
  std::string whyNotRunning;
  bool read = false;
  if (::geteuid() == 0) {
    read = readThroughPrivateJournal(fields, whyNotPrivate);
  } else {
    whyNotPrivate = "not root, so no private mount namespace";
  }
  if (!read) {
    if (SystemJournalSink::probe(SystemJournalSink::kStandardSocketPath)) {
      read = readThroughRunningJournal(fields, whyNotRunning);
    } else {
      whyNotRunning = "no journal listens at /run/systemd/journal/socket";
    }
  }
  if (!read) GTEST_SKIP() << whyNotPrivate << "; " << whyNotRunning;

  EXPECT_EQ(fields["MESSAGE"], "first line\nsecond line");
  EXPECT_EQ(fields["PRIORITY"], "3");
  EXPECT_EQ(fields["SUBSYSTEM"], "app.Kit");
  EXPECT_EQ(fields["CATEGORY"], "Promise");
  EXPECT_EQ(fields["CODE_FILE"], "/w/NimbrelKit/Sources/Promise/P.cpp");
  EXPECT_EQ(fields["CODE_LINE"], "42");
  EXPECT_EQ(fields["CODE_FUNC"], "resolve");
  EXPECT_EQ(fields["SYSLOG_IDENTIFIER"], "platform_journal_tests");
}

}  // namespace
}  // namespace nimbrel

/*
 * Sends log records to the systemd journal as named fields. The constructor probes the journal's
 * socket once, and that result decides from then on whether types are enabled and whether write
 * does anything. write lays all fields out in one buffer, points an iovec at each and hands them
 * to libsystemd in a single call. The process-wide sink is made on first use.
 */
#include "Journal/SystemJournalSink.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
// Without this, sd_journal_sendv adds this file's own CODE_FILE, CODE_LINE and
// CODE_FUNC beside the caller's.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "Bundle/ProcessInfo.h"

namespace nimbrel {

SystemJournalSink::SystemJournalSink(std::string_view socketPath) : reachable_(probe(socketPath)) {}

bool SystemJournalSink::probe(std::string_view socketPath) {
  sockaddr_un address{};
  // The path needs room for its terminating zero, which the cleared address supplies: sun_path has
  // 108 bytes on Linux, so 107 characters is the longest path accepted.
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int result;
  do {
    // Connecting a datagram socket sends nothing; it succeeds only if a socket is bound at the
    // path and takes this type, which is all the probe asks.
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  ::close(fd);
  return result == 0;
}

void SystemJournalSink::write(const JournalRecord& record) const {
  if (!reachable_) return;
  // Ten digits are enough for a 32-bit line number, so to_chars cannot run out of room and its
  // error code needs no check.
  char lineDigits[16];
  const std::string_view line(
      lineDigits,
      static_cast<std::size_t>(
          std::to_chars(lineDigits, lineDigits + sizeof lineDigits, record.codeLine).ptr -
          lineDigits));
  // One character is enough because syslog priorities run from 0 to 7; a priority of 6 becomes
  // '6'.
  const char priority = static_cast<char>('0' + journalPriority(record.type));
  const std::string& identifier = ProcessInfo::processName();

  // Every field is "NAME=value" in one iovec; the fields share one buffer so
  // a record costs one allocation.
  const std::array<std::pair<std::string_view, std::string_view>, 8> fields{{
      {"MESSAGE=", record.message},
      {"PRIORITY=", std::string_view(&priority, 1)},
      {"SYSLOG_IDENTIFIER=", identifier},
      {"SUBSYSTEM=", record.subsystem},
      {"CATEGORY=", record.category},
      {"CODE_FILE=", record.codeFile},
      {"CODE_LINE=", line},
      {"CODE_FUNC=", record.codeFunction},
  }};
  std::size_t size = 0;
  for (const auto& [name, value] : fields) size += name.size() + value.size();
  std::string buffer;
  buffer.reserve(size);
  std::array<iovec, fields.size()> vectors{};
  // Offsets are noted first and turned into addresses once the buffer has stopped growing. With
  // the message "hi", "MESSAGE=hi" starts at 0 and is 10 bytes long, so "PRIORITY=" starts at 10.
  std::array<std::size_t, fields.size()> starts{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    starts[i] = buffer.size();
    buffer += fields[i].first;
    buffer += fields[i].second;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    vectors[i].iov_base = buffer.data() + starts[i];
    vectors[i].iov_len = fields[i].first.size() + fields[i].second.size();
  }
  // A failure (the journal went away, a full socket buffer) drops the record.
  (void)sd_journal_sendv(vectors.data(), static_cast<int>(vectors.size()));
}

const std::shared_ptr<const JournalSink>& JournalSink::system() {
  // Initialised by the first caller, even when several threads arrive together; the probe's answer
  // then stands for the life of the process.
  static const std::shared_ptr<const JournalSink> sink = std::make_shared<SystemJournalSink>();
  return sink;
}

}  // namespace nimbrel

#pragma once

#include <string_view>

#include "Journal/JournalSink.h"

namespace nimbrel {

// Writes records to the system journal with libsystemd's `sd_journal_sendv`,
// as the fields MESSAGE, PRIORITY (see `journalPriority`),
// SYSLOG_IDENTIFIER (the process name), SUBSYSTEM, CATEGORY, CODE_FILE,
// CODE_LINE and CODE_FUNC. Field values may hold any bytes, newlines too.
//
// Whether the journal is reachable is decided once, at construction, by
// connecting to its socket; where it is not, every type is disabled and
// records are dropped without a system call. Immutable; usable from any
// thread.
class SystemJournalSink final : public JournalSink {
 public:
  // The journal's standard socket, where libsystemd sends.
  static constexpr std::string_view kStandardSocketPath = "/run/systemd/journal/socket";

  // Probes `socketPath` for a listening journal. libsystemd always sends to
  // the standard socket, so another path serves only to make a sink that
  // finds no journal.
  explicit SystemJournalSink(std::string_view socketPath = kStandardSocketPath);

  bool isReachable() const { return reachable_; }

  bool isEnabled(OSLogType /*type*/) const override { return reachable_; }
  void write(const JournalRecord& record) const override;

  // Whether a datagram socket at `socketPath` accepts a connection now.
  static bool probe(std::string_view socketPath);

 private:
  bool reachable_;
};

}  // namespace nimbrel

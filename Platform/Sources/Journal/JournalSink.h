#pragma once

#include <memory>

#include "Journal/JournalRecord.h"

namespace nimbrel {

// Where unified-log records go: the system journal, or a recorder in tests.
// Sinks are shared by every handle that writes to them and must accept
// records from any thread at once.
class JournalSink {
 public:
  virtual ~JournalSink() = default;

  // Whether a record of `type` would be kept. Cheap (no system call): callers
  // ask it before formatting anything.
  virtual bool isEnabled(OSLogType type) const = 0;

  // Writes one record. Never fails: a record that cannot be written is
  // dropped.
  virtual void write(const JournalRecord& record) const = 0;

  // The process's sink on the system journal (`SystemJournalSink` on the
  // standard socket), made on first use (thread-safe) and kept for the life
  // of the process.
  static const std::shared_ptr<const JournalSink>& system();
};

}  // namespace nimbrel

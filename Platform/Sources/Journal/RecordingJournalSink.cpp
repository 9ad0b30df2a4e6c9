/*
 * Keeps log records in memory so that they can be read back later. One mutex guards both the
 * switches and the list, so a reader sees whole records even while other threads write. write
 * stores what it is given without consulting the switches; heeding isEnabled is left to the
 * caller.
 */
#include "Journal/RecordingJournalSink.h"

namespace nimbrel {

void RecordingJournalSink::setEnabled(OSLogType type, bool enabled) {
  const std::lock_guard<std::mutex> guard(mutex_);
  enabled_[static_cast<std::size_t>(type)] = enabled;
}

bool RecordingJournalSink::isEnabled(OSLogType type) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return enabled_[static_cast<std::size_t>(type)];
}

void RecordingJournalSink::write(const JournalRecord& record) const {
  const std::lock_guard<std::mutex> guard(mutex_);
  records_.push_back({std::string(record.subsystem), std::string(record.category), record.type,
                      std::string(record.message), std::string(record.codeFile), record.codeLine,
                      std::string(record.codeFunction)});
}

std::vector<RecordingJournalSink::Record> RecordingJournalSink::records() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  // The copy is made under the lock, so the caller holds a snapshot that later writes do not
  // touch.
  return records_;
}

}  // namespace nimbrel

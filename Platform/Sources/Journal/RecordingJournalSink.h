#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Journal/JournalSink.h"

namespace nimbrel {

// A sink that keeps every record it is given, for tests of the code that
// writes to the unified log. All types are enabled until `setEnabled` says
// otherwise. Safe from any thread.
class RecordingJournalSink final : public JournalSink {
 public:
  // A record with its strings copied.
  struct Record {
    std::string subsystem;
    std::string category;
    OSLogType type;
    std::string message;
    std::string codeFile;
    std::uint32_t codeLine;
    std::string codeFunction;
  };

  void setEnabled(OSLogType type, bool enabled);

  bool isEnabled(OSLogType type) const override;
  void write(const JournalRecord& record) const override;

  // The records so far, in the order written.
  std::vector<Record> records() const;

 private:
  mutable std::mutex mutex_;
  std::array<bool, 5> enabled_{true, true, true, true, true};
  mutable std::vector<Record> records_;
};

}  // namespace nimbrel

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace nimbrel {

// A counted token that keeps a service process from exiting for idleness:
// while any activity of the process is held, the listener's idle exit does
// not happen. Move-only; ending it (explicitly or by destruction) releases
// the count once. Any thread.
class ProcessActivity {
 public:
  // Option bits, kept for the callers' records; every activity holds off
  // the idle exit whatever its options.
  enum Options : std::uint64_t {
    suddenTerminationDisabled = 0x4000,
    automaticTerminationDisabled = 0x8000,
  };

  // An ended (inactive) token.
  ProcessActivity() = default;
  ~ProcessActivity() { end(); }
  ProcessActivity(ProcessActivity&& other) noexcept;
  ProcessActivity& operator=(ProcessActivity&& other) noexcept;
  ProcessActivity(const ProcessActivity&) = delete;
  ProcessActivity& operator=(const ProcessActivity&) = delete;

  // Begins an activity and returns its token.
  static ProcessActivity begin(std::uint64_t options, std::string reason);

  // Ends the activity; later calls do nothing.
  void end();

  bool active() const { return active_; }
  std::uint64_t options() const { return options_; }
  const std::string& reason() const { return reason_; }

  // The number of activities of the process that are held now.
  static std::size_t activeCount();

  // Calls `observer` (outside any lock, on the thread that began or ended
  // the activity) after each change of the count, with the new count, until
  // `removeObserver` with the returned id. The listener observes this way.
  using Observer = std::function<void(std::size_t count)>;
  static std::uint64_t addObserver(Observer observer);
  static void removeObserver(std::uint64_t id);

 private:
  bool active_ = false;
  std::uint64_t options_ = 0;
  std::string reason_;
};

}  // namespace nimbrel

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Foundation/MonotonicClock.h"
#include "Foundation/Result.h"
#include "Journal/JournalSink.h"
#include "Logging/CallSite.h"
#include "Logging/PrintfFormat.h"

namespace nimbrel {

// A handle on the unified log: a subsystem and a category, written to a
// `JournalSink` (the system journal unless a test gives another). A cheap
// immutable value, usable from any thread; copies share the sink.
//
// The printf-style operations take a constant format checked at compile time
// against the arguments (PrintfFormat.h, with "%{public}" and "%{private}"),
// ask the sink whether their type is enabled, and only then format: a
// disabled type costs one virtual call. The unified log's "default" type is
// written by `notice`.
class OSLog {
 public:
  // `sink` must not be null.
  OSLog(std::string subsystem, std::string category,
        std::shared_ptr<const JournalSink> sink = JournalSink::system());

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }
  const std::shared_ptr<const JournalSink>& sink() const { return sink_; }

  bool isEnabled(OSLogType type) const { return sink_->isEnabled(type); }

  // Writes `text` as it is, one record of `type` attributed to `site`. The
  // sink drops it if the type is disabled.
  void write(OSLogType type, std::string_view text, CallSite site = CallSite::current()) const;

  template <class... Args>
  void debug(CheckedFormat<Args...> format, const Args&... args) const {
    writeFormatted(OSLogType::debug, format, args...);
  }
  template <class... Args>
  void info(CheckedFormat<Args...> format, const Args&... args) const {
    writeFormatted(OSLogType::info, format, args...);
  }
  // The unified log's "default" type.
  template <class... Args>
  void notice(CheckedFormat<Args...> format, const Args&... args) const {
    writeFormatted(OSLogType::notice, format, args...);
  }
  template <class... Args>
  void error(CheckedFormat<Args...> format, const Args&... args) const {
    writeFormatted(OSLogType::error, format, args...);
  }
  template <class... Args>
  void fault(CheckedFormat<Args...> format, const Args&... args) const {
    writeFormatted(OSLogType::fault, format, args...);
  }

  // Runs `block` once and returns what it returns. When it returns a failed
  // `Result`, that failure passes through and nothing is logged. Otherwise,
  // when the block took strictly longer than `threshold` seconds and `type`
  // is enabled, writes "[<name>] <seconds>" (as "%f") with that type. The
  // time comes from a monotonic clock, so setting the wall clock meanwhile
  // cannot make the figure negative or huge.
  template <class Block>
  decltype(auto) measure(OSLogType type, std::string_view name, double threshold, Block&& block,
                         CallSite site = CallSite::current()) const {
    return measure(MonotonicClock::system(), type, name, threshold, std::forward<Block>(block),
                   site);
  }
  // The same with the time read from `clock`.
  template <class Block>
  auto measure(const MonotonicClock& clock, OSLogType type, std::string_view name, double threshold,
               Block&& block, CallSite site = CallSite::current()) const {
    using R = std::invoke_result_t<Block&&>;
    const auto start = clock.now();
    if constexpr (std::is_void_v<R>) {
      std::forward<Block>(block)();
      finishMeasure(clock, start, type, name, threshold, site);
    } else {
      R result = std::forward<Block>(block)();
      if constexpr (isResult<R>::value) {
        if (!result.ok()) return result;
      }
      finishMeasure(clock, start, type, name, threshold, site);
      return result;
    }
  }

 private:
  template <class T>
  struct isResult : std::false_type {};
  template <class T>
  struct isResult<Result<T>> : std::true_type {};

  template <class... Args>
  void writeFormatted(OSLogType type, const PrintfFormat<Args...>& format,
                      const Args&... args) const {
    if (!isEnabled(type)) return;
    write(type, format.fill(args...), format.site());
  }

  void finishMeasure(const MonotonicClock& clock, std::chrono::nanoseconds start, OSLogType type,
                     std::string_view name, double threshold, CallSite site) const;

  std::string subsystem_;
  std::string category_;
  std::shared_ptr<const JournalSink> sink_;
};

// The first part of every unified-log subsystem: the main bundle's
// identifier, or the process name when there is none. Computed once per
// process (thread-safe), then cached.
const std::string& unifiedLogSubsystemPrefix();

// A unified-log handle for a source file: the subsystem is the prefix, ".",
// and the package of the file's directory (the component just before the
// first "Sources" or "Tests" directory that is not the first component; the
// empty string when there is none); the category is the file name up to its
// first "." (the whole name without one; empty for an empty path).
OSLog logForFile(std::string_view file = __builtin_FILE(),
                 std::shared_ptr<const JournalSink> sink = JournalSink::system());

}  // namespace nimbrel

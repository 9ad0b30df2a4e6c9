/*
 * Writes finished text to a journal sink under a fixed subsystem and category, and builds such
 * handles from source paths. The timing helper in the header runs the block, then leaves the
 * threshold test and the formatting to `finishMeasure` here.
 */
#include "Logging/OSLog.h"

#include "Bundle/Bundle.h"
#include "Bundle/ProcessInfo.h"
#include "Foundation/Precondition.h"
#include "Logging/LogPaths.h"

namespace nimbrel {

OSLog::OSLog(std::string subsystem, std::string category, std::shared_ptr<const JournalSink> sink)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), sink_(std::move(sink)) {
  precondition(sink_ != nullptr, "OSLog made with a null sink");
}

void OSLog::write(OSLogType type, std::string_view text, CallSite site) const {
  sink_->write({subsystem_, category_, type, text, site.file, site.line, site.function});
}

void OSLog::finishMeasure(const MonotonicClock& clock, std::chrono::nanoseconds start,
                          OSLogType type, std::string_view name, double threshold,
                          CallSite site) const {
  const double elapsed = std::chrono::duration<double>(clock.now() - start).count();
  // Written as a negation so that a NaN threshold logs nothing; a time equal to the threshold is
  // not logged either.
  if (!(elapsed > threshold) || !isEnabled(type)) return;
  constexpr PrintfFormat<std::string, double> format("[%{public}s] %{public}f");
  // Passes the caller's site, since the format's own call site would point at this function.
  write(type, format.fill(std::string(name), elapsed), site);
}

const std::string& unifiedLogSubsystemPrefix() {
  static const std::string prefix =
      Bundle::main().bundleIdentifier().value_or(ProcessInfo::processName());
  return prefix;
}

OSLog logForFile(std::string_view file, std::shared_ptr<const JournalSink> sink) {
  // For "NimbrelKit/Sources/Logging/OSLog.cpp" the directory is "NimbrelKit/Sources/Logging", the
  // package "NimbrelKit" and the category "OSLog".
  const std::size_t slash = file.rfind('/');
  const std::string_view directory =
      slash == std::string_view::npos ? std::string_view() : file.substr(0, slash);
  const std::string_view name = lastPathComponent(file);
  // Without a dot `find` gives npos and the whole name is kept.
  const std::string_view category = name.substr(0, name.find('.'));
  // Without a directory there is no component before a "Sources" one.
  const std::string package =
      slash == std::string_view::npos ? std::string() : packageName(directory).value_or("");
  return OSLog(unifiedLogSubsystemPrefix() + "." + package, std::string(category), std::move(sink));
}

}  // namespace nimbrel

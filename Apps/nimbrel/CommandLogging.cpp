#include "CommandLogging.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "ExtensionsLogging/LinkDiagnosticLevel.h"
#include "GlobalOptions.h"
#include "Link/LinkDiagnostics.h"
#include "Link/ServicePaths.h"
#include "Logging/CappedLogFile.h"
#include "Logging/ConsoleOutput.h"
#include "Logging/GatheringLogWriter.h"
#include "Logging/LogSettings.h"
#include "Logging/LoggingSystem.h"
#include "Logging/SimpleLogHandler.h"

namespace nimbrel::cli {
namespace {

// The log file, opened on first need and kept open for the life of the
// process (loggers and the link's threads write to it until exit). Capped
// (CappedLogFile's default), so a chatty extension cannot fill the disk.
class LogFile {
 public:
  ConsoleOutput output() {
    std::call_once(opened_, [this] {
      const std::string path = commandLogFilePath();
      if (auto file = CappedLogFile::open(path, {})) {
        // Gathered into batches: the dispatcher writes records per message.
        output_ = ConsoleOutput(std::make_shared<GatheringLogWriter>(std::move(file).value()));
        return;
      }
      // Not a regular file ("/dev/null"): written as it is, never rotated.
      // A file that cannot be opened must not bring the records back onto
      // the terminal: they are dropped.
      output_ =
          ConsoleOutput(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    });
    return output_;
  }

 private:
  std::once_flag opened_;
  ConsoleOutput output_{-1};
};

}  // namespace

std::string commandLogFilePath() {
  auto directory = serviceStateDirectory();
  return directory ? *directory + "/nimbrel.log" : "/dev/null";
}

void routeCommandLogs(bool screenInUse) {
  const std::optional<Logger::Level> terminalLevel =
      screenInUse ? std::nullopt : globalOptions().terminalLogLevel;
  // Shared by the factory and the link's handler; lives as long as either.
  auto file = std::make_shared<LogFile>();
  const auto output = [terminalLevel, file] {
    return terminalLevel ? ConsoleOutput(STDERR_FILENO) : file->output();
  };

  LoggingSystem::setFactory(
      [terminalLevel, output](const Logger::Category& category, std::string_view fileName,
                              bool isEnabled) -> std::shared_ptr<const LogHandler> {
        if (!isEnabled) return LoggingSystem::defaultFactory(category, fileName, isEnabled);
        LogSettings settings;
        // An explicit request wins over the stored setting.
        settings.minimumLevel = terminalLevel.value_or(LogSettings::sharedMinimumLevel());
        settings.hideFilesAndLines = LogSettings::sharedHideFilesAndLines();
        settings.useShortLogLevels = LogSettings::sharedUseShortLogLevels();
        return std::make_shared<SimpleLogHandler>(category, settings, output());
      });
  LoggingSystem::setFactory(withJournalIfRequested(LoggingSystem::factory()));

  setLinkDiagnosticsHandler([terminalLevel, output](const LinkDiagnostic& record) {
    if (terminalLevel && loggerLevel(record.level) < *terminalLevel) return;
    const ConsoleOutput destination = output();
    if (destination.fileDescriptor() >= 0) destination.write(record.line() + "\n");
  });
}

}  // namespace nimbrel::cli

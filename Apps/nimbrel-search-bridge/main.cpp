// nimbrel-search-bridge: desktop search over the installed extensions that
// offer it ("search": true in their manifest). The session bus starts it on
// the first call to its name (through its D-Bus service file); it answers
// GNOME Shell's search provider and KRunner's runner interface from the
// extensions' lists, each extension running in the extension host as under
// `nimbrel run`, and exits after a while without calls
// ("SearchIdleExitSeconds", default 60). Each call is answered within
// "SearchBudgetMilliseconds" (default 250). Both are read from the host's
// user defaults (`nimbrel defaults write dev.nimbrel.Nimbrel ...`).
//
// Output: log records go to standard error (standard output too), which the
// bus daemon (or the service manager that started it) keeps, from info up:
// the records of each call's lists (debug) would put what people search for
// and what the extensions show them into the session's journal. The stored
// log level ("nimbrelSimpleLoggerLevel") raises the bar; NIMBREL_LOG_LEVEL
// set to "debug" lowers it for a look.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "Bundle/Bundle.h"
#include "Defaults/UserDefaults.h"
#include "Dispatch/MainQueue.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "HostApp/BuiltInActions.h"
#include "Logging/LogSettings.h"
#include "Logging/LoggingSystem.h"
#include "Logging/SimpleLogHandler.h"
#include "Search/SearchBroker.h"
#include "Search/SearchLink.h"
#include "Search/SearchSettings.h"
#include "Search/SearchableExtension.h"
#include "SearchBridgeBus.h"
#include "Workspace/Workspace.h"

namespace {

constinit nimbrel::ExtensionsFileLogger logger;

void routeLogs() {
  using namespace nimbrel;
  LogSettings settings = LogSettings::read(UserDefaults::standard());
  const char* wanted = std::getenv("NIMBREL_LOG_LEVEL");
  const bool debugWanted = wanted != nullptr && std::string_view(wanted) == "debug";
  if (settings.minimumLevel < Logger::Level::info && !debugWanted) {
    settings.minimumLevel = Logger::Level::info;
  }
  LoggingSystem::setFactory([settings](const Logger::Category& category,
                                       std::string_view sourceFile,
                                       bool isEnabled) -> std::shared_ptr<const LogHandler> {
    if (!isEnabled) return LoggingSystem::defaultFactory(category, sourceFile, isEnabled);
    return std::make_shared<const SimpleLogHandler>(category, settings,
                                                    ConsoleOutput(STDERR_FILENO));
  });
}

// Opens the extension in `nimbrel run` on a terminal, with the text typed in.
void openInTerminal(const nimbrel::SearchableExtension& extension, const std::string& text) {
  using namespace nimbrel;
  const auto nimbrel = Bundle::main().bundlePath() / "nimbrel";
  auto launched = nimbrel::launchInTerminal(
      {nimbrel.string(), "run", extension.packageDirectory.string(), text}, "Nimbrel");
  if (!launched) logger->warning("Cannot open the extension in a terminal", launched.error());
}

}  // namespace

int main() {
  using namespace nimbrel;
  // Records go to standard output: make that the error stream the bus keeps
  // for its services, the answers being on the bus.
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  routeLogs();
  const SearchSettings settings = SearchSettings::fromDefaults();

  SearchBroker::Options options;
  options.budget = settings.budget;
  options.builtInAction = [](const ItemAction& action, const std::string& packageDirectory) {
    return performBuiltInAction(action, packageDirectory);
  };
  auto broker = std::make_shared<SearchBroker>(installedSearchableExtensions,
                                               extensionHostConnector(), options);

  // LaunchSearch: the runner's own extension, else the one whose results
  // come first, else the first.
  // (The answer holds the broker weakly: the broker is never let go from
  // one of its answers.)
  auto launcher = [weak = std::weak_ptr<SearchBroker>(broker)](
                      const std::optional<std::string>& scope, std::string text) {
    auto searching = weak.lock();
    if (!searching) return;
    searching->search(scope, text, [weak, scope, text](std::vector<SearchResult> results) {
      if (!results.empty()) return openInTerminal(results.front().extension, text);
      auto extensions =
          weak.lock() ? weak.lock()->extensions(scope) : std::vector<SearchableExtension>{};
      if (!extensions.empty()) openInTerminal(extensions.front(), text);
    });
  };

  // The extension host's client answers on the main queue.
  std::thread mainQueue([] { dispatchMain(); });
  int status = 0;
  {
    bridge::SearchBridgeBus bus(broker, settings, std::move(launcher));
    status = bus.run();
  }
  broker.reset();
  stopMain();
  mainQueue.join();
  return status;
}

// The line nimbrel prints when it reached an extension host of another
// version.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Apps/nimbrel/VersionMismatch.h"

namespace nimbrel::cli {
namespace {

// The greeting holds the host's version, its process id and the command that restarts it. Equal
// versions give no text at all, whatever the other two fields say.
TEST(VersionMismatch, NamesBothVersionsAndTheRestartCommand) {
  struct Case {
    const char* name;
    std::optional<ServiceGreeting> theirs;
    std::optional<std::string> text;
  };
  // With a greeting, its restart command is quoted word for word. Without one, the unit name has
  // to come from the service name in the third argument: "my.Host" becomes "my.Host.service".
  const Case cases[] = {
      {"the same version", ServiceGreeting{"1.2.0", 7, "kill 7"}, std::nullopt},
      {"another version", ServiceGreeting{"1.1.0", 7, "kill 7"},
       "nimbrel: this nimbrel is 1.2.0 but the extension host it reached is 1.1.0 (process 7); "
       "restart it with `kill 7`"},
      {"under the service manager",
       ServiceGreeting{"1.3.0", 9, "systemctl --user restart my.Host.service"},
       "nimbrel: this nimbrel is 1.2.0 but the extension host it reached is 1.3.0 (process 9); "
       "restart it with `systemctl --user restart my.Host.service`"},
      {"no greeting: older than the greeting", std::nullopt,
       "nimbrel: the extension host it reached tells no version (it is older than nimbrel "
       "1.2.0); restart it with `systemctl --user restart my.Host.service`, or end the "
       "nimbrel-extension-host process when no service manager runs it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are optionals, so `std::nullopt` matches only a missing text, not an empty one.
    EXPECT_EQ(versionMismatchText("1.2.0", c.theirs, "my.Host"), c.text);
  }
}

}  // namespace
}  // namespace nimbrel::cli

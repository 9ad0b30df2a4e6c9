/*
 * Words the mismatch in one of two ways: without a greeting only our version is known and the
 * restart command is built from serviceName, while a greeting supplies the host's version, process
 * and restart command itself.
 */
#include "VersionMismatch.h"

namespace nimbrel::cli {

std::optional<std::string> versionMismatchText(std::string_view ours,
                                               const std::optional<ServiceGreeting>& theirs,
                                               std::string_view serviceName) {
  if (!theirs) {
    return "nimbrel: the extension host it reached tells no version (it is older than nimbrel " +
           std::string(ours) + "); restart it with `systemctl --user restart " +
           std::string(serviceName) +
           ".service`, or end the nimbrel-extension-host process when no service manager runs it";
  }
  // The texts are compared for equality only, so a newer host is reported just like an older one.
  if (theirs->version == ours) return std::nullopt;
  std::string text = "nimbrel: this nimbrel is ";
  text.append(ours).append(" but the extension host it reached is ").append(theirs->version);
  text.append(" (process ").append(std::to_string(theirs->processIdentifier)).append(")");
  text.append("; restart it with `").append(theirs->restartCommand).append("`");
  return text;
}

}  // namespace nimbrel::cli

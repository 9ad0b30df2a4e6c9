/*
 * Replaces the login name in text with a fixed marker. The name is looked up on the first call
 * that needs it and then shared by later calls, while the replacing itself takes the name as an
 * argument and keeps no state.
 */
#include "Errors/UserNameRedaction.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace nimbrel {
namespace {

std::string readUserName() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system sets no limit, so a fixed size stands in.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0') {
    // The entry's strings lie inside `buffer`, so the name must be copied out before the buffer is
    // destroyed here.
    return found->pw_name;
  }
  for (const char* variable : {"USER", "LOGNAME"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

}  // namespace

const std::string& currentUserName() {
  static const std::string name = readUserName();
  return name;
}

std::string redactingName(std::string_view text, std::string_view name) {
  // An empty name would be found at position 0 without using up any text, and the loop below would
  // never end.
  if (name.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  while (true) {
    const std::size_t found = text.find(name);
    // With no match left, `found` is npos and this appends the whole remainder, so it has to come
    // before the return.
    result.append(text.substr(0, found));
    if (found == std::string_view::npos) return result;
    result += "<redacted>";
    text.remove_prefix(found + name.size());
  }
}

std::string redactedUserName(std::string_view text) {
  return redactingName(text, currentUserName());
}

}  // namespace nimbrel

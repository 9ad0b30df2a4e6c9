#pragma once

#include <string>
#include <string_view>

namespace nimbrel {

// The current user's login name: the password-database entry of the
// effective user, else $USER, else $LOGNAME, else empty. Read once per
// process (thread-safe) and cached.
const std::string& currentUserName();

// `text` with every occurrence of the login name (case-sensitive, also
// inside longer words) replaced by "<redacted>"; unchanged when the name is
// empty.
std::string redactedUserName(std::string_view text);

// The same replacement with an explicit name.
std::string redactingName(std::string_view text, std::string_view name);

}  // namespace nimbrel

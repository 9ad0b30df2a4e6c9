#pragma once

#include <string>

#include "URL/URLRequest.h"

namespace nimbrel {

// A shell command that repeats `request` with curl, "" when it has no URL:
// "curl --location", then " --request <method>" when a method is set, then
// the quoted URL; each header field except "Cookie" (any case) as
// " \" + newline + "-H '<name>: <value>'"; and, when the body is valid
// UTF-8, " \" + newline + "-d '<body>'". Fields and bodies holding a NUL
// byte, which no shell argument can carry, are left out too. Every quoted text is made safe for
// a POSIX shell (each "'" written as '\''), so pasting the command passes
// every part to curl byte for byte. Parts curl itself would read as
// something else are guarded: a method that is not a plain token is quoted,
// a URL starting with "-" follows "--url", and a body starting with "@" (a
// file name to curl's -d) is passed with --data-raw. Pure; any thread.
std::string cURLString(const URLRequest& request);

// `text` as one single-quoted POSIX shell word.
std::string shellQuoted(std::string_view text);

}  // namespace nimbrel

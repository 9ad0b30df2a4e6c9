#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel::cli {

// The exit status of a wrong usage.
inline constexpr int kUsageErrorStatus = 2;

// Reports a wrong usage of `nimbrel <command>` on standard error: the line
// "nimbrel <command>: <problem>" (which names the offending argument and the
// form expected), then the synopsis of the command (its usage text up to the
// first blank line, written by `printUsage`) and where its whole help is.
// Returns kUsageErrorStatus.
int usageError(std::string_view command, std::string_view problem,
               void (*printUsage)(std::FILE* stream));

// A whole decimal number, 0 or more: digits only (no sign, blank or
// trailing text), within the range of long. Nothing otherwise.
std::optional<long> parseWholeNumber(std::string_view text);

// `text` between single quotes, for messages that quote what the user typed.
std::string inQuotes(std::string_view text);

}  // namespace nimbrel::cli

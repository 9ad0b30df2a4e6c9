#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Foundation/Value.h"

namespace nimbrel {

struct ExtensionCall;

// What of an extension's data the records of the extension host carry:
// texts cut to a small size, and none of the user's own data (clipboard
// texts, preference values, request bodies), which would otherwise lie at
// rest in a log file.

// The most of an outside text (arguments, console lines) that one record
// carries, in bytes.
inline constexpr std::size_t kRecordTextLimit = 1024;

// `text` whole when it has at most kRecordTextLimit bytes; else cut there
// (never inside a character) and followed by "… (<size> bytes)", its whole
// size.
std::string recordText(std::string_view text);
// The same for a text of `wholeSize` bytes given by its start (at least
// kRecordTextLimit + 1 bytes of it when it is longer than the limit; see
// DescriptionWriter), so a long text is cut without being made whole.
std::string recordText(std::string_view start, std::size_t wholeSize);

// `recordText` of the description of a value (`Value::description()`),
// made without the whole text.
std::string recordDescription(const Value& value);
std::string recordDescription(const Dictionary& dictionary);
std::string recordDescription(const Value::Array& array);

// Whether the argument `key` of calls to `nameSpace` holds the user's own
// data: every argument of "clipboard" calls, and "value" and "values" of
// "preferences" calls. (A request's "body" and credentials the signature
// itself redacts.)
bool holdsUserData(std::string_view nameSpace, std::string_view key);

// The call's signature (secrets and a request body redacted) as records
// carry it: arguments that hold user data written as their size
// ("<12 bytes>"), the whole cut by `recordText`. Makes only the kept text,
// though it walks all the arguments for the whole's size.
std::string callRecord(const ExtensionCall& call);

}  // namespace nimbrel

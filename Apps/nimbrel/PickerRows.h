#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "API/ListModel.h"
#include "Process/ProcessLaunch.h"

namespace nimbrel::cli {

// What the picker commands write and read: rows of rofi's script mode, lines
// of dmenu-style pickers, and the picker's command line. Pure; any thread.

// What rofi's script mode is asked to do, from its environment: ROFI_RETV
// (0 first call, 1 an entry chosen, 2 custom text entered, 10 to 28 an entry
// chosen with rofi's custom key 1 to 19), ROFI_INFO (the chosen row's info,
// our item id) and ROFI_DATA (the data of the last call: the filter text
// that made the rows).
struct RofiCall {
  enum class Kind { list, choose, customText };
  Kind kind = Kind::list;
  // The argument rofi passes: the chosen row's text or the custom text.
  std::string argument;
  std::string info;
  std::optional<std::string> data;
  // Which of the chosen item's actions: 0 its default action (Enter), N its
  // action N + 1 (custom key N).
  std::size_t action = 0;

  // `getenv` is the environment lookup (a seam for tests); `arguments` are
  // the command's arguments after the extension. Any other ROFI_RETV lists
  // again.
  static RofiCall fromEnvironment(const std::vector<std::string>& arguments,
                                  const char* (*getenv)(const char*));
};

// The rows of `list` in rofi's script-mode protocol: first the mode's
// options (the prompt, the data to hand back, a message for an empty list
// or an error, and custom keys turned on when an item has more than one
// action), then one row per item: its title, then NUL and the row
// options icon, meta (the subtitle and keywords, which rofi matches but does
// not show) and info (the item id), each a key and value after a 0x1f. The
// item's icon goes as an icon name or, for a file of the package, as its
// path in `packageDirectory`; an emoji icon is left out. Control
// characters in texts become spaces, so no text can break the protocol.
std::string rofiRows(const List& list, std::string_view prompt,
                     const std::optional<std::string>& data,
                     const std::optional<std::string>& packageDirectory);

// The lines a dmenu-style picker shows for `list`: "title — subtitle" (the
// title alone without a subtitle), control characters as spaces, and a
// line that would repeat an earlier one gets " [id]" after it, so every
// line names one item.
std::vector<std::string> pickerLines(const List& list);

// The item whose line `chosen` is (a trailing line break ignored), or
// nothing when it is no line of `lines`.
std::optional<std::size_t> chosenLine(const std::vector<std::string>& lines,
                                      std::string_view chosen);

// How to start the picker command `command`: split into words as a shell
// would (blanks, '…' and "…" quotes, backslash escapes) and run directly,
// unless it uses what only a shell does (pipes, redirections, variables,
// command substitution, globs, ";", "&", a leading "~" or an assignment
// before the program): then "/bin/sh -c <command>". Nothing for an empty
// command or unbalanced quotes.
std::optional<ProcessLaunch> pickerLaunch(std::string_view command);

}  // namespace nimbrel::cli

#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace nimbrel::cli {

// `nimbrel rofi <extension> [ENTRY]`: a mode of rofi's script protocol.
// Called by rofi with no entry (ROFI_RETV 0), it runs the extension (an
// installed one, an example, or a path with "/") as `nimbrel run` does and
// prints its first list as rofi rows (PickerRows.h); called with the chosen
// entry (ROFI_RETV 1, the item id in ROFI_INFO) it runs that item's default
// action in a new session and prints nothing, so rofi closes; called with
// custom text (ROFI_RETV 2) it types the text into the list and prints the
// rows it then shows, handing the text back through ROFI_DATA so a later
// choice is made in the same filtered list; rofi's custom key N (ROFI_RETV
// 9 + N) runs the chosen item's action N + 1. Status 1 with one line on
// standard error when the extension fails or the entry is no item.
int runRofiCommand(const std::vector<std::string>& arguments);
void printRofiUsage(std::FILE* stream);

// `nimbrel pick <extension> --with COMMAND [QUERY]`: runs the extension,
// writes its list's rows one per line (PickerRows.h) to the standard input of
// the dmenu-style COMMAND, and runs the default action of the item whose
// line COMMAND prints, in the same session. A printed line that is no row is
// typed into the list as its filter text, and the picker shows the rows
// again. Status 0 once the action is done; 1 when the picker printed nothing
// (cancelled, as the picker itself reports it), could not be started, or the
// extension failed; 2 for bad arguments.
int runPickCommand(const std::vector<std::string>& arguments);
void printPickUsage(std::FILE* stream);

}  // namespace nimbrel::cli

/*
 * Translates between a list of items and the text that outside pickers read and print, without
 * starting any process itself. Outgoing, a List becomes rofi rows or plain dmenu-style lines;
 * incoming, rofi's environment becomes a RofiCall and a printed line becomes an index into the
 * lines that were shown. Texts taken from a list pass through oneLine or a check that admits no
 * control character, since a stray newline or 0x1f would split a row. pickerLaunch stands apart:
 * it turns the user's command string into a program and arguments, asking needsShell first.
 */
#include "PickerRows.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace nimbrel::cli {
namespace {

// `text` with every control character (line breaks, NUL, rofi's 0x1f
// separator) as a space.
std::string oneLine(std::string_view text) {
  std::string line(text);
  // The cast matters where char is signed: UTF-8 bytes of 0x80 and above would be negative, count
  // as below 0x20 and turn into spaces.
  std::replace_if(
      line.begin(), line.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
  return line;
}

bool isIconName(std::string_view icon) {
  return !icon.empty() && std::all_of(icon.begin(), icon.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Testing for ASCII first keeps the answer independent of the locale that isalnum consults.
    return byte < 0x80 && (std::isalnum(byte) != 0 || c == '.' || c == '-' || c == '_' || c == '+');
  });
}

bool isImageFile(std::string_view icon) {
  for (std::string_view suffix : {".png", ".svg", ".xpm", ".jpg", ".jpeg"}) {
    // A bare suffix such as ".png" is no image file, and the match is case-sensitive.
    if (icon.size() > suffix.size() && icon.ends_with(suffix)) return true;
  }
  return false;
}

// The icon rofi draws for `icon`: a name, a path in the package, or nothing.
std::optional<std::string> rofiIcon(const std::optional<std::string>& icon,
                                    const std::optional<std::string>& packageDirectory) {
  if (!icon || icon->empty()) return std::nullopt;
  if (icon->find('/') != std::string::npos || isImageFile(*icon)) {
    if (!packageDirectory || icon->front() == '/') return std::nullopt;
    // Only a file of the package: no path that climbs out of it.
    const auto relative = std::filesystem::path(*icon).lexically_normal();
    // Normalizing has folded inner steps, so "icons/../logo.png" passes as "logo.png" while
    // "a/../../x.png" has become "../x.png" and is dropped. The disk is not consulted.
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return oneLine((std::filesystem::path(*packageDirectory) / relative).string());
  }
  if (isIconName(*icon)) return *icon;
  return std::nullopt;  // an emoji: rofi draws icons from names and files only
}

// Appends one mode option as NUL, key, 0x1f, value, newline. The explicit length is needed because
// a plain C string would end at the NUL and add nothing.
void option(std::string& out, std::string_view key, std::string_view value) {
  out.append("\0", 1).append(key).append("\x1f").append(oneLine(value)).append("\n");
}

// Tells whether only a shell can run the command. It follows the same quote and backslash rules as
// the word splitter in pickerLaunch, so the two must change together.
bool needsShell(std::string_view command) {
  // Outside quotes only; quoted text is taken literally by both.
  char quote = 0;
  bool firstWord = true;
  bool inWord = false;
  for (std::size_t index = 0; index < command.size(); ++index) {
    const char c = command[index];
    if (quote != 0) {
      if (c == quote) quote = 0;
      // Double quotes still expand $ and backquotes, as in "$HOME". A closing quote has just set
      // quote to 0, so it passes both tests below.
      if (quote == '"' && (c == '$' || c == '`')) return true;
      if (quote == '"' && c == '\\') ++index;
      continue;
    }
    if (c == '\\') {
      ++index;
      inWord = true;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (inWord) firstWord = false;
      inWord = false;
      continue;
    }
    if (std::string_view("|&;<>()$`*?[#{}\n").find(c) != std::string_view::npos) return true;
    if (c == '~' && !inWord) return true;
    // LANG=C dmenu needs a shell, dmenu --lines=5 does not: firstWord turns false at the first
    // blank after a word.
    if (c == '=' && firstWord) return true;
    inWord = true;
  }
  return false;
}

}  // namespace

RofiCall RofiCall::fromEnvironment(const std::vector<std::string>& arguments,
                                   const char* (*getenv)(const char*)) {
  RofiCall call;
  const char* retv = getenv("ROFI_RETV");
  const std::string_view code = retv != nullptr ? retv : "0";
  if (!arguments.empty()) call.argument = arguments.front();
  if (const char* info = getenv("ROFI_INFO")) call.info = info;
  if (const char* data = getenv("ROFI_DATA"); data != nullptr && *data != '\0') call.data = data;
  // Without an argument nothing was chosen or typed, so the call lists, whatever ROFI_RETV says.
  if (arguments.empty()) return call;
  if (code == "1") {
    call.kind = Kind::choose;
  } else if (code == "2") {
    call.kind = Kind::customText;
  } else if (code.size() == 2 && code >= "10" && code <= "28") {
    call.kind = Kind::choose;
    // Custom key 1 arrives as 10 and gives action 1, the item's second; key 19 arrives as 28 and
    // gives 19.
    call.action = static_cast<std::size_t>(std::stoi(std::string(code)) - 9);
  }
  return call;
}

std::string rofiRows(const List& list, std::string_view prompt,
                     const std::optional<std::string>& data,
                     const std::optional<std::string>& packageDirectory) {
  std::string out;
  option(out, "prompt", prompt);
  if (data) option(out, "data", *data);
  // rofi would show markup in titles otherwise.
  option(out, "markup-rows", "false");
  // An error wins over the empty text, so at most one message is sent.
  if (list.error) {
    option(out, "message", *list.error);
  } else if (list.items.empty() && list.emptyText) {
    option(out, "message", *list.emptyText);
  }
  // Custom keys reach the script only when asked for; they then run an
  // item's other actions.
  if (std::any_of(list.items.begin(), list.items.end(),
                  [](const ListItem& item) { return item.actions.size() > 1; })) {
    option(out, "use-hot-keys", "true");
  }
  for (const ListItem& item : list.items) {
    out += oneLine(item.title);
    out.append("\0", 1);
    if (auto icon = rofiIcon(item.icon, packageDirectory)) out += "icon\x1f" + *icon + "\x1f";
    std::string meta = item.subtitle;
    for (const std::string& keyword : item.keywords) meta += " " + keyword;
    out += "meta\x1f" + oneLine(meta) + "\x1f";
    out += "info\x1f" + oneLine(item.id) + "\n";
  }
  return out;
}

std::vector<std::string> pickerLines(const List& list) {
  std::vector<std::string> lines;
  std::set<std::string> seen;
  for (const ListItem& item : list.items) {
    std::string line = oneLine(item.title);
    if (!item.subtitle.empty()) line += " \u2014 " + oneLine(item.subtitle);
    // Two items titled Lemon without subtitles, the second with id l2, give "Lemon" and "Lemon
    // [l2]". The longer line is recorded too, so a later item whose own text equals it also gets
    // its id. One line is pushed per item, in order, so an index from chosenLine is also an index
    // into list.items.
    if (!seen.insert(line).second) {
      line += " [" + oneLine(item.id) + "]";
      seen.insert(line);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<std::size_t> chosenLine(const std::vector<std::string>& lines,
                                      std::string_view chosen) {
  // Lines from pickerLines hold no line breaks, so stripping them here cannot cut into a title.
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) {
    chosen.remove_suffix(1);
  }
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (lines[index] == chosen) return index;
  }
  return std::nullopt;
}

std::optional<ProcessLaunch> pickerLaunch(std::string_view command) {
  if (needsShell(command)) {
    ProcessLaunch shell;
    shell.program = "/bin/sh";
    shell.arguments = {"-c", std::string(command)};
    return shell;
  }
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (std::size_t index = 0; index < command.size(); ++index) {
    const char c = command[index];
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        word.push_back(c);
      }
      continue;
    }
    if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && index + 1 < command.size() &&
                 std::string_view("\\\"$`").find(command[index + 1]) != std::string_view::npos) {
        // Within double quotes a backslash escapes only these four characters; before another one
        // it stays in the word.
        word.push_back(command[++index]);
      } else {
        word.push_back(c);
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      // inWord decides, not the length of the word, so '' yields an empty argument instead of
      // vanishing.
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has an unspecified value; clearing it makes it fit for the next word.
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\') {
      if (index + 1 < command.size()) word.push_back(command[++index]);
    } else {
      word.push_back(c);
    }
  }
  if (quote != 0) return std::nullopt;
  if (inWord) words.push_back(std::move(word));
  if (words.empty()) return std::nullopt;
  // For example, dmenu -p 'Pick one' becomes the program dmenu with the arguments -p and Pick one.
  ProcessLaunch launch;
  launch.program = words.front();
  launch.arguments.assign(words.begin() + 1, words.end());
  return launch;
}

}  // namespace nimbrel::cli

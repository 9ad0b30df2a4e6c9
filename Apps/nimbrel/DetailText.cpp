/*
 * Turns Markdown into lines that fit a given number of terminal columns, and icons into cells two
 * columns wide. `detailLines` sorts the source lines into blocks, strips inline marks with
 * `plainInlineText` and hands the result to `wrap`, which breaks it at spaces. Widths are counted
 * in columns rather than bytes, since a UTF-8 character may take several bytes and fill zero, one
 * or two columns. Fenced code skips both stripping and wrapping.
 */
#include "DetailText.h"

#include <unicode/utf8.h>
#include <wchar.h>

#include <algorithm>
#include <cctype>

#include "TerminalText.h"

namespace nimbrel::cli {
namespace {

// Sets `mark` and `rest` only when it returns true. A bullet becomes "• ", while a number is kept
// as written: "12. Eggs" gives the mark "12. " and the rest "Eggs".
bool startsWithListMark(std::string_view line, std::string* mark, std::string_view* rest) {
  if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && line[1] == ' ') {
    *mark = "• ";
    *rest = line.substr(2);
    return true;
  }
  std::size_t digits = 0;
  while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
  // Both the dot and the space must be there, so a line such as "3.5 metres" is not taken for a
  // list item.
  if (digits > 0 && digits + 1 < line.size() && line[digits] == '.' && line[digits + 1] == ' ') {
    *mark = std::string(line.substr(0, digits + 2));
    *rest = line.substr(digits + 2);
    return true;
  }
  return false;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The longest start of `word` that fills at most `columns` columns (at
// least one character, so wrapping always moves on).
std::size_t fittingPrefix(std::string_view word, int columns) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(word.data());
  const auto length = static_cast<int32_t>(word.size());
  int32_t index = 0;
  int used = 0;
  while (index < length) {
    int32_t next = index;
    UChar32 codePoint = 0;
    U8_NEXT(bytes, next, length, codePoint);
    // A malformed sequence counts as one column. `wcwidth` returns -1 for characters it cannot
    // print, which is raised to 0 so that the sum never shrinks.
    const int width = codePoint < 0 ? 1 : std::max(0, ::wcwidth(static_cast<wchar_t>(codePoint)));
    // The test on `index` lets the first character through even when it is wider than `columns`;
    // without it the loop in `wrap` that cuts long words would never end. Zero-width characters
    // still join a line that is already full.
    if (used + width > columns && index > 0) break;
    used += width;
    index = next;
  }
  return static_cast<std::size_t>(index);
}

// Appends `text` wrapped at spaces to `lines`: the first line starts with
// `first`, the next ones with as many spaces as `first` fills.
void wrap(std::vector<DetailLine>& lines, std::string_view text, const std::string& first,
          int columns, bool heading) {
  const std::string indent(static_cast<std::size_t>(columnsOf(first)), ' ');
  // At least one column remains even when the mark alone fills the width, so lines may then be
  // wider than `columns`.
  const int room = std::max(1, columns - columnsOf(first));
  std::string line;
  int used = 0;
  bool firstLine = true;
  // Ends the current line. Only the first one carries the mark; those after it get the indent.
  const auto flush = [&] {
    lines.push_back({(firstLine ? first : indent) + line, heading});
    firstLine = false;
    line.clear();
    used = 0;
  };
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t space = text.find(' ', start);
    std::string_view word = text.substr(
        start, space == std::string_view::npos ? std::string_view::npos : space - start);
    start = space == std::string_view::npos ? text.size() : space + 1;
    if (word.empty()) continue;
    while (!word.empty()) {
      const int width = columnsOf(word);
      // The 1 is for the joining space. With room 10 and 6 columns used, a word of 3 fits exactly
      // and one of 4 goes to the next line.
      if (used > 0 && used + 1 + width <= room) {
        line += ' ';
        line += word;
        used += 1 + width;
        break;
      }
      if (used > 0) flush();
      if (width <= room) {
        line = std::string(word);
        used = width;
        break;
      }
      // The word is wider than a whole line, so it is cut into full lines and the loop goes on
      // with what is left. With room 4, "abcdefghij" gives "abcd" and "efgh", and "ij" stays open
      // for the next word to join.
      const std::size_t cut = fittingPrefix(word, room);
      line = std::string(word.substr(0, cut));
      word.remove_prefix(cut);
      flush();
    }
  }
  // Empty text still yields one line, so a lone ">" shows its bar.
  if (used > 0 || firstLine) flush();
}

}  // namespace

int columnsOf(std::string_view text) {
  int used = 0;
  // The limit of 1048576 columns is there just to be larger than real text; what matters is the
  // width reported in `used`.
  fitToColumns(text, 1 << 20, &used);
  return used;
}

std::string plainInlineText(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    const char character = text[index];
    // [text](url) and ![alt](url)
    const bool image = character == '!' && index + 1 < text.size() && text[index + 1] == '[';
    if (character == '[' || image) {
      const std::size_t open = image ? index + 1 : index;
      // For example, "[guide](intro.md)" becomes "guide (intro.md)", and "![logo](a.png)" becomes
      // "logo". The label goes through this function again, so marks inside it are dropped too.
      // Without both "](" and a later ")", the bracket is kept as ordinary text.
      const std::size_t close = text.find("](", open);
      const std::size_t end = close == std::string_view::npos ? close : text.find(')', close);
      if (end != std::string_view::npos) {
        result += plainInlineText(text.substr(open + 1, close - open - 1));
        if (!image) result += " (" + std::string(text.substr(close + 2, end - close - 2)) + ")";
        index = end + 1;
        continue;
      }
    }
    const bool doubled = index + 1 < text.size() && text[index + 1] == character;
    // Pairs are dropped wherever they stand, without looking for a closing pair.
    if ((character == '*' || character == '_') && doubled) {
      index += 2;
      continue;
    }
    // A lone "*" marks emphasis unless it stands between spaces ("2 * 3");
    // a lone "_" is kept, as in snake_case names.
    const bool spaced =
        index > 0 && text[index - 1] == ' ' && index + 1 < text.size() && text[index + 1] == ' ';
    if (character == '`' || (character == '*' && !spaced)) {
      ++index;
      continue;
    }
    result += character;
    ++index;
  }
  return result;
}

std::vector<DetailLine> detailLines(std::string_view markdown, int columns) {
  std::vector<DetailLine> lines;
  if (columns <= 0) return lines;
  std::string paragraph;
  // Must run before another block adds its lines, or the collected paragraph would appear after
  // that block.
  const auto endParagraph = [&] {
    if (!paragraph.empty()) wrap(lines, plainInlineText(paragraph), "", columns, false);
    paragraph.clear();
  };
  bool inCode = false;
  std::size_t start = 0;
  // After the last line `start` becomes size + 1, which ends the loop. The `<=` lets the empty
  // piece after a final newline count as a line.
  while (start <= markdown.size()) {
    const std::size_t newline = markdown.find('\n', start);
    const std::string_view raw = markdown.substr(
        start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    start = newline == std::string_view::npos ? markdown.size() + 1 : newline + 1;
    const std::string_view line = trimmed(raw);
    // The fence is looked for before the code check, since otherwise a code block could not be
    // closed.
    if (line.starts_with("```")) {
      endParagraph();
      inCode = !inCode;
      continue;
    }
    if (inCode) {
      // Uses `raw` instead of `line`, so the code keeps its indentation.
      lines.push_back({std::string(raw.substr(0, fittingPrefix(raw, columns))), false});
      continue;
    }
    std::string mark;
    std::string_view rest;
    if (line.empty()) {
      endParagraph();
      // Blank lines in a row shrink to one, and none is added at the top; those left at the end
      // are removed below.
      if (!lines.empty() && !lines.back().text.empty()) lines.push_back({});
    } else if (line.starts_with('#')) {
      endParagraph();
      std::size_t level = 0;
      while (level < line.size() && line[level] == '#') ++level;
      wrap(lines, plainInlineText(trimmed(line.substr(level))), "", columns, true);
    } else if (startsWithListMark(line, &mark, &rest)) {
      endParagraph();
      wrap(lines, plainInlineText(rest), mark, columns, false);
    } else if (line.starts_with('>')) {
      endParagraph();
      wrap(lines, plainInlineText(trimmed(line.substr(1))), "│ ", columns, false);
    } else {
      if (!paragraph.empty()) paragraph += ' ';
      paragraph += line;
    }
  }
  endParagraph();
  while (!lines.empty() && lines.back().text.empty()) lines.pop_back();
  return lines;
}

std::string iconCell(std::string_view icon) {
  if (icon.empty()) return "  ";
  const bool ascii = std::all_of(icon.begin(), icon.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // A single byte of 0x80 or above makes the whole icon count as a symbol rather than a name.
  if (!ascii) {
    // An emoji (with its joiners and variation selectors) or another symbol.
    int used = 0;
    const std::size_t bytes = fittingPrefix(icon, 2);
    fitToColumns(icon.substr(0, bytes), 2, &used);
    // Happens when the prefix has nothing visible, such as joiners alone.
    if (used == 0) return "  ";
    return std::string(icon.substr(0, bytes)) +
           std::string(static_cast<std::size_t>(2 - used), ' ');
  }
  // A name ("folder-open") or a file ("icons/star.png"): its base name's
  // first letter or digit.
  std::string_view name = icon.substr(
      icon.find_last_of('/') == std::string_view::npos ? 0 : icon.find_last_of('/') + 1);
  // "folder-open" gives "F " and "icons/star.png" gives "S "; leading punctuation is passed over.
  for (const char character : name) {
    if (std::isalnum(static_cast<unsigned char>(character))) {
      return std::string(1,
                         static_cast<char>(std::toupper(static_cast<unsigned char>(character)))) +
             " ";
    }
  }
  return "  ";
}

}  // namespace nimbrel::cli

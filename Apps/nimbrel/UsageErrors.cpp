/*
 * Puts a wrong-usage report together as one string before writing it, and parses and quotes the
 * arguments such reports are about.
 */
#include "UsageErrors.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace nimbrel::cli {
namespace {

// What `printUsage` writes, as text.
std::string usageText(void (*printUsage)(std::FILE* stream)) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  if (stream == nullptr) return {};
  printUsage(stream);
  std::fclose(stream);
  // The stream settles buffer and size when it is closed, so this copy must come after fclose and
  // before free.
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

}  // namespace

int usageError(std::string_view command, std::string_view problem,
               void (*printUsage)(std::FILE* stream)) {
  std::string text = "nimbrel " + std::string(command) + ": " + std::string(problem) + "\n";
  std::string usage = usageText(printUsage);
  // Keeps the newline that ends the synopsis: "usage: a\n\nmore" becomes "usage: a\n", so the help
  // line below starts on its own row.
  if (const auto blank = usage.find("\n\n"); blank != std::string::npos) usage.resize(blank + 1);
  text += usage;
  text += "`nimbrel " + std::string(command) + " --help` explains every option.\n";
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  return kUsageErrorStatus;
}

std::optional<long> parseWholeNumber(std::string_view text) {
  // from_chars accepts a leading minus, so "-5" has to be turned away here; twenty nines pass this
  // test and fail below as out of range.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::string inQuotes(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += text;
  quoted += '\'';
  return quoted;
}

}  // namespace nimbrel::cli

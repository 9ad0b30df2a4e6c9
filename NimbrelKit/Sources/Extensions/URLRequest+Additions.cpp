/*
 * Renders a request as a curl command for a POSIX shell, appending the method, URL, headers and
 * body in that order. Text taken from the request passes through shellQuoted, except a method that
 * isPlainToken accepts as it stands.
 */
#include "Extensions/URLRequest+Additions.h"
#include "Foundation/UTF8.h"

namespace nimbrel {
namespace {

bool isPlainToken(std::string_view text) {
  // An empty method must be quoted as '', or the shell would drop it and curl would take the next
  // word as the method.
  if (text.empty()) return false;
  for (char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::string shellQuoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  for (char c : text) {
    if (c == '\'') {
      // Closes the quoted run, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string cURLString(const URLRequest& request) {
  if (!request.url) return {};
  std::string command = "curl --location";
  if (request.httpMethod) {
    command += " --request ";
    command +=
        isPlainToken(*request.httpMethod) ? *request.httpMethod : shellQuoted(*request.httpMethod);
  }
  const std::string& url = request.url->absoluteString();
  command += url.front() == '-' ? " --url " : " ";
  command += shellQuoted(url);
  for (const auto& [name, value] : request.allHTTPHeaderFields()) {
    // Cookies are credentials; a command meant for pasting must not carry them.
    if (equalsIgnoringASCIICase(name, "Cookie")) continue;
    // No shell argument can hold a NUL byte; the command would be cut there.
    if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) continue;
    // The continuation is written before each option rather than after it, so the command never
    // ends in a dangling backslash.
    command += " \\\n-H ";
    command += shellQuoted(name + ": " + value);
  }
  if (request.httpBody) {
    const std::string_view body(reinterpret_cast<const char*>(request.httpBody->data()),
                                request.httpBody->size());
    if (isValidUTF8(body.data(), body.size()) && body.find('\0') == std::string_view::npos) {
      // An empty body is still sent, as -d '', and the emptiness test must come before front().
      command += !body.empty() && body.front() == '@' ? " \\\n--data-raw " : " \\\n-d ";
      command += shellQuoted(body);
    }
  }
  return command;
}

}  // namespace nimbrel

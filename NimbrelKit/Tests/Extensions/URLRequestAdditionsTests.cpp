/*
 * Checks the curl command text built from a request, and the range of status codes that count as
 * success. Some tests compare the command's exact text. Others run it through a real shell with a
 * stub in place of curl, then compare the arguments the stub recorded with the request's parts.
 * The second way shows that the quoting holds for the shell itself and not just for the expected
 * strings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Extensions/HTTPURLResponse+Additions.h"
#include "Extensions/URL+Additions.h"
#include "Extensions/URLRequest+Additions.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using namespace url_literals;
using testing::readFile;
using testing::ScratchDirectory;

// A plain literal passed here ends at its first NUL, so the test of a body with a NUL builds its
// Data from single values.
Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

TEST(CURLStringTest, ExactTextOfTheMainShapes) {
  // A request without a URL gives empty text, not a command with a gap in it.
  EXPECT_EQ(cURLString(URLRequest()), "");

  URLRequest get("https://example.com/a?b=1"_url);
  get.httpMethod = "GET";
  EXPECT_EQ(cURLString(get), "curl --location --request GET 'https://example.com/a?b=1'");

  // Without a method the command has no --request, which leaves the choice to curl.
  URLRequest noMethod("https://example.com"_url);
  EXPECT_EQ(cURLString(noMethod), "curl --location 'https://example.com'");

  URLRequest post("https://example.com/api"_url);
  post.httpMethod = "POST";
  post.setValue("application/json", "Content-Type");
  // The cookie is set between two other headers and must vanish without leaving an empty line or
  // changing their order.
  post.setValue("session=secret", "Cookie");
  post.setValue("Bearer t", "Authorization");
  post.httpBody = bytes(R"({"a":1})");
  EXPECT_EQ(cURLString(post),
            "curl --location --request POST 'https://example.com/api' \\\n"
            "-H 'Content-Type: application/json' \\\n"
            "-H 'Authorization: Bearer t' \\\n"
            "-d '{\"a\":1}'");
}

TEST(CURLStringTest, LeavesOutCookiesAndBodiesNoShellCanCarry) {
  URLRequest request("https://example.com"_url);
  request.addValue("a=1", "Cookie");
  request.addValue("b=2", "cookie");  // same field, any case
  // The header's whole name is compared, so a name that merely contains "Cookie" stays.
  request.setValue("1", "X-Cookie-Count");
  // The byte 0xFF never occurs in UTF-8, so this body is not text and is left out completely.
  request.httpBody = Data{0xFF, 0xFE, 'x'};
  EXPECT_EQ(cURLString(request),
            "curl --location 'https://example.com' \\\n-H 'X-Cookie-Count: 1'");

  URLRequest withNul("https://example.com"_url);
  // A program's argument ends at its first NUL, so this body could not arrive whole and is left
  // out.
  withNul.httpBody = Data{'a', 0, 'b'};
  EXPECT_EQ(cURLString(withNul), "curl --location 'https://example.com'");
}

TEST(CURLStringTest, QuotesSingleQuotesTheStandardWay) {
  EXPECT_EQ(shellQuoted(""), "''");
  // Nothing can be escaped inside single quotes, so each quote in the text closes the string, adds
  // an escaped quote and opens the string again: it's becomes 'it', then \', then 's'.
  EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
  EXPECT_EQ(shellQuoted("''"), "''\\'''\\'''");
}

// Runs `command` with /bin/sh, with a stub `curl` first on PATH that writes
// each argument it receives, NUL-terminated, to a file; returns them.
std::vector<std::string> argumentsCurlReceives(const std::string& command) {
  ScratchDirectory directory;
  const std::string stub = directory.write("curl",
                                           "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\0' "
                                           "\"$argument\"; done > \"$ARGS_FILE\"\n");
  // The shell can run the stub by name only if the file is executable.
  chmod(stub.c_str(), 0755);
  const std::string argsFile = directory.file("args");
  const std::string pathVariable = "PATH=" + directory.path().string() + ":/usr/bin:/bin";
  const std::string argsVariable = "ARGS_FILE=" + argsFile;

  const pid_t child = fork();
  if (child == 0) {
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                          const_cast<char*>(command.c_str()), nullptr};
    // The child gets just these two variables. The scratch directory comes first on PATH, so
    // "curl" finds the stub before an installed one.
    char* const envp[] = {const_cast<char*>(pathVariable.c_str()),
                          const_cast<char*>(argsVariable.c_str()), nullptr};
    execve("/bin/sh", argv, envp);
    // Reached only if execve fails. _exit skips the exit handlers and buffers copied from the
    // parent, and the status 127 fails the check below.
    _exit(127);
  }
  int status = 0;
  // The wait has to come before the read, or the file could still be incomplete.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

  std::vector<std::string> arguments;
  const std::string recorded = readFile(argsFile);
  std::size_t begin = 0;
  // Each argument ends with a NUL, so "a", "" and "b" are recorded as a\0\0b\0 and split back into
  // three, with the empty one kept. Newlines inside an argument do not split it.
  for (std::size_t end = recorded.find('\0'); end != std::string::npos;
       begin = end + 1, end = recorded.find('\0', begin)) {
    arguments.push_back(recorded.substr(begin, end - begin));
  }
  return arguments;
}

TEST(CURLStringTest, TheShellHandsCurlEveryPartUnchanged) {
  // Holds characters that a shell would act on outside single quotes, including both kinds of
  // quotes, a variable, backticks, a backslash and a line break.
  const std::string awkwardText = "it's a 'quoted' $HOME `id` \"double\" \\ back\nline two\ttab !";
  URLRequest request(urlLiteral("https://example.com/it's?q='x'&r=$(id)"));
  request.httpMethod = "PATCH";
  request.setValue(awkwardText, "X-Note");
  request.setValue("don't; rm -rf /tmp/x", "X-Other");
  request.setValue("secret", "Cookie");
  request.httpBody = bytes("{\"text\": \"" + awkwardText + "\"}\n'; echo injected; '");

  const auto arguments = argumentsCurlReceives(cURLString(request));
  EXPECT_EQ(arguments,
            (std::vector<std::string>{
                "--location", "--request", "PATCH", "https://example.com/it's?q='x'&r=$(id)", "-H",
                "X-Note: " + awkwardText, "-H", "X-Other: don't; rm -rf /tmp/x", "-d",
                "{\"text\": \"" + awkwardText + "\"}\n'; echo injected; '"}));
  for (const auto& argument : arguments) EXPECT_EQ(argument.find("Cookie"), std::string::npos);
}

TEST(CURLStringTest, GuardsPartsCurlWouldReadAsOptionsOrFiles) {
  // Each part needs its own guard. A URL starting with "-" would be read as an option, so it
  // follows --url. A body starting with "@" would name a file to send, so it goes with --data-raw.
  // The ";" would end the command, so the method is quoted.
  URLRequest request(urlLiteral("-o/tmp/x"));
  request.httpMethod = "GET; id";
  request.httpBody = bytes("@/etc/passwd");
  const std::string command = cURLString(request);
  EXPECT_EQ(command,
            "curl --location --request 'GET; id' --url '-o/tmp/x' \\\n--data-raw '@/etc/passwd'");
  EXPECT_EQ(argumentsCurlReceives(command),
            (std::vector<std::string>{"--location", "--request", "GET; id", "--url", "-o/tmp/x",
                                      "--data-raw", "@/etc/passwd"}));
}

TEST(HTTPURLResponseAdditionsTest, AcceptableStatusRangeIsHalfOpen) {
  struct Case {
    int code;
    bool valid;
  };
  // Tests both sides of each limit: 199 and 300 fail, while 200 and 299 pass.
  for (const auto& c : std::vector<Case>{{199, false},
                                         {200, true},
                                         {204, true},
                                         {299, true},
                                         {300, false},
                                         {404, false},
                                         {0, false}}) {
    SCOPED_TRACE(c.code);
    HTTPURLResponse response;
    response.statusCode = c.code;
    EXPECT_EQ(isValid(response), c.valid);
  }
  EXPECT_EQ(acceptableStatusCodes().lowerBound, 200);
  EXPECT_EQ(acceptableStatusCodes().upperBound, 300);
}

}  // namespace
}  // namespace nimbrel

/*
 * Pins how a NimbrelError wraps another error and what can be read back from the chain: its id,
 * its location, the user-facing texts, the indented debug text, the recovery suggestion, lookup by
 * type and the serialized dictionary. Most tests build a chain from the inside out with
 * nimbrelError, with or without a message, and then question the outermost level, whose answers
 * depend on the levels below it. A foreign error such as URLError, GenericError or DecodingError
 * ends a chain. The remaining tests cover user name redaction, which the serialized form relies
 * on, the texts of OSStatusError, and the logger call that turns a chain into one record.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>

#include "Coding/DecodingError.h"
#include "Errors/NimbrelError.h"
#include "Errors/OSStatusError.h"
#include "Errors/UserNameRedaction.h"
#include "Foundation/SystemError.h"
#include "LogTestSupport/RecordingHandler.h"
#include "Logging/Logger.h"

namespace nimbrel {
namespace {

using Case = NimbrelError::Underlying::Case;

// A foreign error with a several-line debug text (blank lines included) and
// optionally its own chain text.
class MultiLineError : public ErrorProtocol {
 public:
  std::string domain() const override { return "Test"; }
  std::int64_t code() const override { return 5; }
  std::string description() const override { return "multi-line"; }
  // The empty line and the trailing newline are here to be dropped: DebugTextIndentsEachLevel
  // expects only the two lines with text, each with its own indent.
  std::string debugDescription() const override { return "first line\n\nsecond line\n"; }
};
// Inherits the several-line debug text as well, so a chain that shows "custom A" and "custom B"
// proves that the chain text is preferred when an error has both.
class CustomTextError final : public MultiLineError, public CustomErrorDebugDescriptionProviding {
 public:
  std::string errorDebugDescription() const override { return "custom A\ncustom B"; }
};

// A wrapper takes over the chain id of the NimbrelError below it, with or without a message of its
// own.
TEST(NimbrelError, ChainIDIsSharedOnlyWhenWrappingANimbrelError) {
  const NimbrelError root("root");
  const NimbrelError wrapped = nimbrelError(root, "outer");
  const NimbrelError wrappedTwice = nimbrelError(wrapped);
  EXPECT_EQ(wrapped.chainID(), root.chainID());
  EXPECT_EQ(wrappedTwice.chainID(), root.chainID());
  // A new chain from a message or from a foreign error.
  const URLError foreign(URLError::badServerResponse);
  const NimbrelError fromForeign = nimbrelError(foreign, "bad");
  const NimbrelError fromForeignAgain = nimbrelError(foreign, "bad");
  // Four separate origins must give four ids. Two roots share the text "root" and two wraps share
  // the same foreign error, so neither the text nor the wrapped error may decide the id. The set
  // drops duplicates, so a repeated id would show as a size below 4.
  std::set<std::string> ids{
      root.chainID().uuidString(), NimbrelError("root").chainID().uuidString(),
      fromForeign.chainID().uuidString(), fromForeignAgain.chainID().uuidString()};
  EXPECT_EQ(ids.size(), 4u);

  const std::string text = root.chainID().uuidString();
  // The pattern is a random (version 4) UUID in upper case: the third group begins with 4, and the
  // fourth with 8, 9, A or B for the variant.
  EXPECT_TRUE(std::regex_match(
      text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << text;
}

TEST(NimbrelError, LocationNamesFileLineAndFunction) {
  // The + 1 points at the construction on the next line, so the two lines must stay adjacent.
  const std::uint32_t line = __LINE__ + 1;
  const NimbrelError error("here");
  // TestBody is the member function that the TEST macro generates around this code. The default
  // call site picks up its name, and the file appears without its directory.
  EXPECT_EQ(error.location(), "NimbrelErrorTests.cpp:" + std::to_string(line) + " TestBody");
  // With an explicit call site the path is cut to its last component, while the function text is
  // kept as given, parentheses and colon included.
  const NimbrelError made(NimbrelError::Underlying::justMessage("x"),
                          CallSite{"/w/NimbrelExtensions/Sources/Packaging/PackageLoader.cpp",
                                   "loadPackage(name:)", 42});
  EXPECT_EQ(made.location(), "PackageLoader.cpp:42 loadPackage(name:)");
}

TEST(NimbrelError, WrappingDropsTheMessageOnlyForAnOfflineError) {
  struct Row {
    std::int64_t code;
    Case expected;
  };
  // The same message is offered for each code. Only notConnectedToInternet yields justError, where
  // the message is gone; the other three keep message and error together.
  const Row rows[] = {
      {URLError::notConnectedToInternet, Case::justError},
      {URLError::networkConnectionLost, Case::both},
      {URLError::timedOut, Case::both},
      {URLError::cannotConnectToHost, Case::both},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const URLError platform(static_cast<URLError::Code>(row.code));
    const NimbrelError wrapped = nimbrelError(platform, "Cannot load");
    EXPECT_EQ(wrapped.underlying().kind(), row.expected);
    // Every one of the four codes counts once inside a NimbrelError.
    EXPECT_TRUE(isInternetConnectionError(wrapped));
    // The type-erased form must give the same answer, so the check has to recognise a NimbrelError
    // held inside an Error.
    EXPECT_TRUE(isInternetConnectionError(Error(wrapped)));
    // One more level with a message does not hide the URLError: the walk passes through both
    // wrappers to reach it.
    EXPECT_TRUE(isInternetConnectionError(nimbrelError(wrapped, "outer")));
    // A bare platform error counts only for -1009.
    EXPECT_EQ(isInternetConnectionError(Error(platform)),
              row.code == URLError::notConnectedToInternet);
  }
  // Without a message there is nothing to drop, so justError is also the result for a code that
  // has nothing to do with being offline.
  EXPECT_EQ(nimbrelError(URLError(URLError::badServerResponse)).underlying().kind(),
            Case::justError);
  EXPECT_FALSE(isInternetConnectionError(nimbrelError(URLError(URLError::badServerResponse))));
  // The wording of a message plays no part; with no error underneath, the answer is false.
  EXPECT_FALSE(isInternetConnectionError(NimbrelError("offline?")));
  // A message-only level ends the walk even above nothing else.
  EXPECT_FALSE(isInternetConnectionError(nimbrelError(NimbrelError("inner"), "outer")));
}

TEST(NimbrelError, DescriptionsFollowTheUnderlyingCase) {
  const URLError platform(URLError::networkConnectionLost);
  // Without a message the level speaks with the text of the error below it; with one, the message
  // replaces that text.
  const NimbrelError justError = nimbrelError(platform);
  EXPECT_EQ(justError.errorDescription(), "The network connection was lost.");
  EXPECT_EQ(justError.localizedDescription(), "The network connection was lost.");
  const NimbrelError both = nimbrelError(platform, "Cannot load");
  EXPECT_EQ(both.errorDescription(), "Cannot load");
  EXPECT_EQ(Error(both).localizedDescription(), "Cannot load");
  // This chain offers no separate failure reason. Where a wrapped error has one, it comes out
  // through recoverySuggestion, as the RecoverySuggestion test shows.
  EXPECT_EQ(both.failureReason(), std::nullopt);
  EXPECT_EQ(both.helpAnchor(), std::nullopt);
}

// What crosses as text keeps the reasons under a message, once each.
TEST(NimbrelError, DescriptionWithReasonsFollowsTheChain) {
  const GenericError gio("GIO", 1, "No application is registered for https");
  // Built with the constructor instead of nimbrelError, which states the underlying case outright
  // and leaves no choice about keeping the message.
  const NimbrelError cannotOpen(NimbrelError::Underlying::both("Cannot open https://x", gio),
                                CallSite::current());
  struct ReasonCase {
    const char* name;
    // Held as a plain Error, so that the table can mix NimbrelError values with the bare
    // GenericError.
    Error error;
    std::string text;
  };
  // Each level puts its message and ": " before the text of the level below, so "Action failed"
  // over cannotOpen gives three parts. In the last row the message already contains the reason, so
  // nothing is appended.
  const ReasonCase cases[] = {
      {"a message alone", NimbrelError("Cannot open x"), "Cannot open x"},
      {"an error alone",
       NimbrelError(NimbrelError::Underlying::justError(gio), CallSite::current()),
       "No application is registered for https"},
      {"a platform error", gio, "No application is registered for https"},
      {"message and error", cannotOpen,
       "Cannot open https://x: No application is registered for https"},
      {"two levels",
       NimbrelError(NimbrelError::Underlying::both("Action failed", cannotOpen),
                    CallSite::current()),
       "Action failed: Cannot open https://x: No application is registered for https"},
      {"a message that tells the reason already",
       NimbrelError(NimbrelError::Underlying::both("Cannot open x: No application is registered "
                                                   "for https",
                                                   gio),
                    CallSite::current()),
       "Cannot open x: No application is registered for https"},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(descriptionWithReasons(c.error), c.text);
  }
}

TEST(NimbrelError, RecoverySuggestion) {
  // The last two arguments are the failure reason and the recovery suggestion; the variable names
  // tell which of them are set.
  const GenericError reasonAndSuggestion("D", 1, "m", "The disk is full.", "Free some space.");
  const GenericError suggestionOnly("D", 1, "m", std::nullopt, "Try again.");
  const GenericError neither("D", 1, "m");
  EXPECT_EQ(NimbrelError("m").recoverySuggestion(), std::nullopt);
  // The reason comes first, then a newline, then the suggestion. With the reason missing, the next
  // check expects no leading newline.
  EXPECT_EQ(nimbrelError(reasonAndSuggestion, "m").recoverySuggestion(),
            "The disk is full.\nFree some space.");
  EXPECT_EQ(nimbrelError(suggestionOnly).recoverySuggestion(), "Try again.");
  // A foreign error with neither text gives an empty string, whereas a chain that holds only
  // messages gives nullopt. Code that tests for nullopt alone will therefore still meet empty
  // text.
  EXPECT_EQ(nimbrelError(neither).recoverySuggestion(), "");
  // Through a wrapped NimbrelError, recursively.
  EXPECT_EQ(nimbrelError(nimbrelError(reasonAndSuggestion), "outer").recoverySuggestion(),
            "The disk is full.\nFree some space.");
  EXPECT_EQ(nimbrelError(NimbrelError("inner"), "outer").recoverySuggestion(), std::nullopt);
}

TEST(NimbrelError, DebugTextIndentsEachLevel) {
  EXPECT_EQ(NimbrelError("alone").debugDescription(), "alone");

  const NimbrelError threeLevels = nimbrelError(nimbrelError(MultiLineError(), "middle"), "top");
  // The depth of a line is the number of messages above it: "middle" has one tab, and both lines
  // of the foreign error have two. Each line is indented, not just the first of the block.
  EXPECT_EQ(threeLevels.debugDescription(),
            "top Underlying error:\n"
            "\tmiddle Underlying error:\n"
            "\t\tfirst line\n"
            "\t\tsecond line");
  // A level without a message adds no indent; a custom chain text wins over
  // the debug text; the textual description of a NimbrelError is this text.
  const NimbrelError custom = nimbrelError(nimbrelError(CustomTextError()), "top");
  EXPECT_EQ(custom.debugDescription(), "top Underlying error:\n\tcustom A\n\tcustom B");
  EXPECT_EQ(Error(custom).description(), custom.debugDescription());
  EXPECT_EQ(nimbrelError(NimbrelError("inner"), "outer").debugDescription(),
            "outer Underlying error:\n\tinner");
}

TEST(NimbrelError, DebugTextOfADecodingErrorUsesItsOwnText) {
  // The context holds the path to the container, items and index 0. The missing key "id" is added
  // as the last step, and the context's own "No value." does not appear in the text.
  const DecodingError keyNotFound = DecodingError::keyNotFound(
      "id", DecodingError::Context{{"items", CodingKey::index(0)}, "No value.", std::nullopt});
  EXPECT_EQ(nimbrelError(keyNotFound).debugDescription(),
            "[DecodingError] Key not found at codingPath: items -> Index 0 -> id");
  EXPECT_EQ(nimbrelError(keyNotFound, "Cannot decode Settings").debugDescription(),
            "Cannot decode Settings Underlying error:\n"
            "\t[DecodingError] Key not found at codingPath: items -> Index 0 -> id");
}

TEST(NimbrelError, UnderlyingAsWalksTheChain) {
  const NimbrelError inner = nimbrelError(URLError(URLError::timedOut), "inner");
  // Seen from the top, the chain is "outer", a level without a message, "inner" and then the
  // URLError, so the lookup has to pass two NimbrelErrors below the one asked.
  const NimbrelError outer = nimbrelError(nimbrelError(inner), "outer");
  const URLError* found = outer.underlyingAs<URLError>();
  // The lookup gives null when no error of the type is found, so the test must stop here before
  // the pointer is used.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->code(), URLError::timedOut);
  EXPECT_TRUE(outer.underlyingIs<URLError>());
  EXPECT_FALSE(outer.underlyingIs<SystemError>());
  // The first NimbrelError found is the one directly below.
  ASSERT_NE(outer.underlyingAs<NimbrelError>(), nullptr);
  EXPECT_EQ(outer.underlyingAs<NimbrelError>()->underlying().kind(), Case::justError);
  // The search begins below the level that is asked, so an error does not find itself.
  EXPECT_EQ(NimbrelError("m").underlyingAs<NimbrelError>(), nullptr);
  EXPECT_FALSE(nimbrelError(NimbrelError("m")).underlyingIs<URLError>());
}

TEST(NimbrelError, SerializedMessageOnly) {
  const NimbrelError error("Cannot start");
  const Dictionary serialized = error.serialized();
  std::vector<std::string> keys;
  for (const auto& [key, value] : serialized) keys.push_back(key);
  // The keys are compared as a list, so their order is part of what is pinned, not just their
  // presence.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"location", "chainID", "localizedDescription",
                                      "errorDescription", "recoverySuggestion", "underlying"}));
  EXPECT_EQ(*serialized.find("location"), Value(error.location()));
  EXPECT_EQ(*serialized.find("chainID"), Value(error.chainID().uuidString()));
  EXPECT_EQ(*serialized.find("localizedDescription"), Value("Cannot start"));
  EXPECT_EQ(*serialized.find("errorDescription"), Value("Cannot start"));
  // A missing suggestion is written as "-", which keeps the key present.
  EXPECT_EQ(*serialized.find("recoverySuggestion"), Value("-"));
  EXPECT_EQ(*serialized.find("underlying"), Value(Dictionary{{"message", "Cannot start"}}));
}

TEST(NimbrelError, SerializedNestsAndRedactsOnlyInsideUnderlying) {
  const std::string name = currentUserName();
  // With an empty name the texts would contain nothing to redact, and the expected "<redacted>"
  // parts could not appear.
  ASSERT_FALSE(name.empty()) << "this test needs a known login name";
  const GenericError foreign("D", 3, "no file for " + name, std::nullopt, "Ask " + name);
  // The name stands twice in this message so that a replacement that stops after the first match
  // is caught.
  const NimbrelError inner = nimbrelError(foreign, "home of " + name + " and " + name);
  const NimbrelError outer = nimbrelError(inner, "outer " + name);
  const Dictionary serialized = outer.serialized();

  EXPECT_EQ(*serialized.find("errorDescription"), Value("outer " + name));
  // The suggestion comes from the foreign error two levels down and, like errorDescription, keeps
  // the name at this level.
  EXPECT_EQ(*serialized.find("recoverySuggestion"), Value("Ask " + name));
  const Dictionary expectedInnerUnderlying{
      {"message", "home of <redacted> and <redacted>"},
      {"error", "D error 3: no file for <redacted>"},
      {"localizedDescription", "no file for <redacted>"},
  };
  const Value* underlying = serialized.find("underlying");
  ASSERT_NE(underlying, nullptr);
  EXPECT_EQ(*underlying->find("message"), Value("outer <redacted>"));
  const Value* nested = underlying->find("nimbrelError");
  ASSERT_NE(nested, nullptr);
  // The nested dictionary equals what the inner error serializes to on its own. Its
  // errorDescription therefore keeps the name, and redaction applies to the entries of its own
  // "underlying".
  EXPECT_EQ(*nested, Value(inner.serialized()));
  EXPECT_EQ(*nested->find("errorDescription"), Value("home of " + name + " and " + name));
  EXPECT_EQ(*nested->find("underlying"), Value(expectedInnerUnderlying));
  EXPECT_EQ(*nested->find("chainID"), *serialized.find("chainID"));

  // justError of a foreign error has no "message".
  const Dictionary plain = nimbrelError(URLError(URLError::badServerResponse)).serialized();
  EXPECT_EQ(*plain.find("underlying"),
            Value(Dictionary{{"error", "URLError(-1011): The server returned a bad response."},
                             {"localizedDescription", "The server returned a bad response."}}));
}

TEST(UserNameRedaction, ReplacesEveryOccurrence) {
  struct Row {
    std::string_view text;
    std::string_view name;
    std::string_view expected;
  };
  // Matching runs from left to right without overlap: in "aaa" the name "aa" takes the first two
  // letters and leaves one "a". Case matters, so "Bob" stays, and word borders do not, so "bobby"
  // becomes "<redacted>by". An empty name leaves the text as it is.
  const Row rows[] = {
      {"/home/bob/x and bobby", "bob", "/home/<redacted>/x and <redacted>by"},
      {"Bob is not bob", "bob", "Bob is not <redacted>"},
      {"aaa", "aa", "<redacted>a"},
      {"nothing here", "bob", "nothing here"},
      {"untouched", "", "untouched"},
      {"", "bob", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(redactingName(row.text, row.name), row.expected);
  }
  // The login name may be empty on some machines; the text is then just "x" and comes back
  // unchanged.
  EXPECT_EQ(redactedUserName("x" + currentUserName()),
            currentUserName().empty() ? "x" : "x<redacted>");
}

TEST(OSStatusError, TextsForKnownAndUnknownStatus) {
  const OSStatusError known(2);
  EXPECT_EQ(known.errorDescription(), "No such file or directory");
  EXPECT_EQ(known.localizedDescription(), "No such file or directory");
  EXPECT_EQ(known.code(), 2);
  EXPECT_EQ(known.description(), "OSStatusError(status: 2)");
  // Without a known text errorDescription is nullopt, and localizedDescription falls back to a
  // general sentence that carries the number, including its minus sign.
  for (const std::int32_t unknown : {99999, -25300}) {
    SCOPED_TRACE(unknown);
    const OSStatusError error(unknown);
    EXPECT_EQ(error.errorDescription(), std::nullopt);
    EXPECT_EQ(
        error.localizedDescription(),
        "The operation couldn't be completed. (OSStatus error " + std::to_string(unknown) + ".)");
  }
}

TEST(NimbrelError, LoggerShortcutLogsTheChain) {
  // The logger and the test share this handler, so the test can read the records after logging.
  auto handler = std::make_shared<testing::RecordingHandler>();
  const Logger logger(handler);
  const NimbrelError error = nimbrelError(URLError(URLError::badServerResponse), "Cannot load");
  logger.error(error);
  const auto records = handler->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Logger::Level::error);
  // The message is only the user-facing text. The whole chain, with its tabs and newlines, goes
  // into a single "error" metadata entry marked public.
  EXPECT_EQ(records[0].message, "Cannot load");
  EXPECT_EQ(records[0].metadata,
            (Logger::Metadata{{"error", Logger::MetadataValue::publicValue(
                                            "Cannot load Underlying error:\n\tURLError(-1011): "
                                            "The server returned a bad response.")}}));
}

}  // namespace
}  // namespace nimbrel

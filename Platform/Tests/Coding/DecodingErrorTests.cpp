/*
 * Pins the texts and codes that decoding and encoding errors produce. Errors are built directly
 * through their factory functions, without running a decoder, so a difference here comes from the
 * formatting. Three forms are covered: the debug text with its printed path, the localized
 * sentence, and the full description with the whole context. The debug text is also read back
 * through a type-erased Error.
 */
#include <gtest/gtest.h>

#include "Coding/DecodingError.h"
#include "Coding/EncodingError.h"
#include "Foundation/Error.h"

namespace nimbrel {
namespace {

TEST(DecodingErrorText, EachKindReadsAsTheErrorReportsPrintIt) {
  const CodingPath itemsZero = {"items", CodingKey::index(0)};
  struct Case {
    DecodingError error;
    std::string expected;
  };
  // Key-not-found texts print the path and key but not the context's own description.
  // Value-not-found puts a line break before the path where a type mismatch has a space. Corrupted
  // data prints the path last, so an empty path leaves a trailing space that belongs to the
  // expected text.
  const Case cases[] = {
      {DecodingError::keyNotFound("id",
                                  {itemsZero, "No value associated with key id (\"id\").", {}}),
       "[DecodingError] Key not found at codingPath: items -> Index 0 -> id"},
      {DecodingError::keyNotFound("id", {{}, "", {}}),
       "[DecodingError] Key not found at codingPath:  -> id"},
      {DecodingError::typeMismatch(
           "String", {{"name"}, "Expected to decode String but found a number instead.", {}}),
       "[DecodingError] Type String mismatch: Expected to decode String but found a number "
       "instead. codingPath: name"},
      {DecodingError::valueNotFound(
           "String", {itemsZero, "Expected String value but found null instead.", {}}),
       "[DecodingError] Value not found for type String: Expected String value but found null "
       "instead.\ncodingPath: items -> Index 0"},
      {DecodingError::dataCorrupted({{}, "The given data was not valid JSON.", {}}),
       "[DecodingError] Data corrupted: The given data was not valid JSON. at codingPath: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.error.errorDebugDescription(), c.expected);
    // Reachable through the interface that error chains look for.
    const Error handle = c.error;
    const auto* provider =
        dynamic_cast<const CustomErrorDebugDescriptionProviding*>(&handle.value());
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->errorDebugDescription(), c.expected);
  }
}

TEST(DecodingErrorText, LocalizedDescriptionSaysMissingOrWrongFormat) {
  // The expected sentences contain typographic apostrophes; a plain ASCII one would make the
  // comparisons fail.
  const std::string missing = "The data couldn’t be read because it is missing.";
  const std::string format = "The data couldn’t be read because it isn’t in the correct format.";
  EXPECT_EQ(DecodingError::keyNotFound("id", {}).localizedDescription(), missing);
  EXPECT_EQ(DecodingError::valueNotFound("Int", {}).localizedDescription(), missing);
  EXPECT_EQ(DecodingError::typeMismatch("Int", {}).localizedDescription(), format);
  EXPECT_EQ(DecodingError::dataCorrupted({}).localizedDescription(), format);
  // The code separates a missing key from corrupted data, in line with the two sentences above.
  EXPECT_EQ(DecodingError::keyNotFound("id", {}).code(), 4865);
  EXPECT_EQ(DecodingError::dataCorrupted({}).code(), 4864);
}

TEST(DecodingErrorText, DescriptionShowsKindPayloadAndWholeContext) {
  // Given as the underlying error, it must reappear in the description wrapped in Optional(...);
  // without a cause nil is printed.
  const Error cause = GenericError("Test", 7, "inner");
  const auto error = DecodingError::keyNotFound(
      "id", {{"items", CodingKey::index(2)}, "No value associated with key id (\"id\").", cause});
  // The missing key comes first as payload and is not repeated in the coding path. A named key
  // prints nil as its integer, while an index key prints both its text and its number. Quotes
  // inside the debug description are escaped.
  EXPECT_EQ(
      error.description(),
      "keyNotFound(CodingKey(stringValue: \"id\", intValue: nil), Context(codingPath: "
      "[CodingKey(stringValue: \"items\", intValue: nil), CodingKey(stringValue: \"Index 2\", "
      "intValue: 2)], debugDescription: \"No value associated with key id (\\\"id\\\").\", "
      "underlyingError: Optional(Test error 7: inner)))");
  EXPECT_EQ(DecodingError::typeMismatch("Int", {{}, "x", {}}).description(),
            "typeMismatch(Int, Context(codingPath: [], debugDescription: \"x\", underlyingError: "
            "nil))");
}

TEST(EncodingErrorText, DescribesTheInvalidValue) {
  // The invalid value is handed over as text and printed without quotes.
  const auto error = EncodingError::invalidValue(
      "nan",
      {{"values", CodingKey::index(1)}, "Unable to encode Double.nan directly in JSON.", {}});
  EXPECT_EQ(error.localizedDescription(),
            "The data couldn’t be written because it isn’t in the correct format.");
  EXPECT_EQ(error.description(),
            "invalidValue(nan, Context(codingPath: [CodingKey(stringValue: \"values\", intValue: "
            "nil), CodingKey(stringValue: \"Index 1\", intValue: 1)], debugDescription: \"Unable "
            "to encode Double.nan directly in JSON.\", underlyingError: nil))");
}

}  // namespace
}  // namespace nimbrel

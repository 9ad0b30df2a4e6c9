/*
 * Covers the helpers on raw bytes: hashing, guessing a file extension and decoding JSON into a
 * type or a dictionary. The decoding tests separate two kinds of failure. Malformed JSON or a
 * missing key surfaces as the DecodingError itself, while well-formed JSON of the wrong shape
 * becomes a NimbrelError that quotes the value it found.
 */
#include <gtest/gtest.h>

#include <string>

#include "Coding/DecodingError.h"
#include "Errors/NimbrelError.h"
#include "Extensions/Data+Additions.h"

namespace nimbrel {
namespace {

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

// The inputs differ in how they fill the 64-byte blocks of SHA-256: none, a short one, 56 bytes
// whose padding spills into a second block, and a million bytes over many blocks. The last one
// holds a zero byte and 0xFF, so the data cannot be treated as text.
TEST(DataAdditionsTest, Sha256HexDigest) {
  struct Case {
    Data data;
    std::string digest;
  };
  const std::vector<Case> cases = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Data(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {Data{0x00, 0xFF}, "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.size());
    EXPECT_EQ(sha256(c.data), c.digest);
  }
}

// One leading byte settles the answer. In {0x00, 0x89} the PNG byte comes second and does not
// count, and empty data has no byte to look at.
TEST(DataAdditionsTest, PathExtensionFromTheFirstByte) {
  struct Case {
    Data data;
    std::optional<std::string> extension;
  };
  const std::vector<Case> cases = {
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "png"},
      {{0xFF, 0xD8, 0xFF, 0xE0}, "jpg"},
      {bytes("GIF89a"), "gif"},
      {bytes("II*\0"), "tiff"},
      {bytes("MM\0*"), "tiff"},
      {{}, std::nullopt},
      {{0x00, 0x89}, std::nullopt},
      {bytes("%PDF-1.7"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension.value_or("none"));
    EXPECT_EQ(pathExtension(c.data), c.extension);
  }
}

// Minimal decodable type: both reads are chained, and result() delivers either the filled point or
// the failure, so a missing "y" needs no check of its own here.
struct Point {
  int x = 0;
  int y = 0;
  static Result<Point> decode(const Decoder& decoder) {
    Point point;
    return decoder.fields().read("x", point.x).read("y", point.y).result(std::move(point));
  }
};

TEST(DataAdditionsTest, DecodeObjectPassesDecodingErrorsThrough) {
  const auto point = decodeObject<Point>(bytes(R"({"x": 1, "y": -2})"));
  ASSERT_TRUE(point.ok()) << point.error().description();
  EXPECT_EQ(point->x, 1);
  EXPECT_EQ(point->y, -2);
  EXPECT_EQ(*decodeObject<int>(bytes("42")), 42);  // top-level fragments are fine

  // The key "y" is absent, and the caller must see the decoder's own error type instead of a
  // wrapper around it.
  const auto missing = decodeObject<Point>(bytes(R"({"x": 1})"));
  ASSERT_FALSE(missing.ok());
  ASSERT_TRUE(missing.error().is<DecodingError>());
  EXPECT_EQ(missing.error().as<DecodingError>()->kind(), DecodingError::Kind::keyNotFound);

  const auto malformed = decodeObject<Point>(bytes("{"));
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error().as<DecodingError>()->kind(), DecodingError::Kind::dataCorrupted);
}

TEST(DataAdditionsTest, DecodeJSONDictionary) {
  const auto dictionary = decodeJSONDictionary(bytes(R"({"b": 1, "a": [true, null], "c": "x"})"));
  ASSERT_TRUE(dictionary.ok()) << dictionary.error().description();
  EXPECT_EQ(*dictionary, (Dictionary{{"b", 1}, {"a", Value::Array{true, nullptr}}, {"c", "x"}}));

  // This input parses without trouble but is an array, so the error comes from the helper and
  // includes the value in its message, printed on one line.
  const auto array = decodeJSONDictionary(bytes(R"([1, "a"])"));
  ASSERT_FALSE(array.ok());
  const auto* error = array.error().as<NimbrelError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->errorDescription(),
            "Failed to decode dictionary from data. The object is in different format: "
            "[1, \"a\"]");
  // File and function are checked but the line number between them is not, so edits to the source
  // do not break the test.
  EXPECT_EQ(error->location().rfind("Data+Additions.cpp:", 0), 0u) << error->location();
  EXPECT_NE(error->location().find(" decodeJSONDictionary(options:)"), std::string::npos);

  const auto invalid = decodeJSONDictionary(bytes(R"({"a": })"));
  ASSERT_FALSE(invalid.ok());
  ASSERT_TRUE(invalid.error().is<DecodingError>());
  EXPECT_EQ(invalid.error().as<DecodingError>()->kind(), DecodingError::Kind::dataCorrupted);

  // The reading options reach the parser: a bare scalar is malformed unless
  // fragments are allowed, and then it is a value of the wrong shape.
  EXPECT_TRUE(decodeJSONDictionary(bytes("3")).error().is<DecodingError>());
  // With fragments allowed "3" parses, and the failure moves from the parser to the check for a
  // dictionary.
  JSONReadOptions fragments;
  fragments.fragmentsAllowed = true;
  EXPECT_TRUE(decodeJSONDictionary(bytes("3"), fragments).error().is<NimbrelError>());
}

}  // namespace
}  // namespace nimbrel

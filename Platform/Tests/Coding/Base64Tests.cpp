#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Coding/Base64.h"

namespace nimbrel {
namespace {

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

TEST(Base64, EncodesAndRejectsMalformedText) {
  EXPECT_EQ(base64Encode(Data{}), "");
  EXPECT_EQ(base64Encode(Data{'f'}), "Zg==");
  EXPECT_EQ(base64Encode(Data{'f', 'o'}), "Zm8=");
  EXPECT_EQ(base64Encode(Data{'f', 'o', 'o'}), "Zm9v");
  EXPECT_EQ(base64Encode(Data{0xfb, 0xff}), "+/8=");
  EXPECT_EQ(base64Decode("+/8=").value(), (Data{0xfb, 0xff}));
  EXPECT_EQ(base64Decode("Zm9vYg==").value(), (Data{'f', 'o', 'o', 'b'}));
  for (const char* bad : {"Zg=", "Zg=a", "Z===", "Zm9v\n", "Zm9-", "=Zm9"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base64Decode(bad).has_value());
  }
}

TEST(Base64, URLSafeEncodingUsesItsAlphabetWithoutPadding) {
  EXPECT_EQ(base64URLEncode(Data{}), "");
  EXPECT_EQ(base64URLEncode(Data{'f'}), "Zg");
  EXPECT_EQ(base64URLEncode(Data{'f', 'o'}), "Zm8");
  EXPECT_EQ(base64URLEncode(Data{0xfb, 0xff, 0xbf}), "-_-_");
  EXPECT_EQ(base64URLEncode(std::string_view("foob")), "Zm9vYg");
  EXPECT_EQ(base64Encode(std::string_view("\xfb\xff")), "+/8=");
}

// One text read by each of the three decoders: where they agree and where
// they part is the contract each caller relies on.
TEST(Base64, EachDecoderAcceptsItsOwnKindOfText) {
  const std::optional<Data> none;
  struct Case {
    const char* text;
    std::optional<Data> strict;
    std::optional<Data> lenient;
    std::optional<Data> url;
  };
  const Case cases[] = {
      {"", Data{}, Data{}, Data{}},
      {"Zm9vYg==", bytes("foob"), bytes("foob"), bytes("foob")},
      // Missing padding: only the URL-safe reading pads it.
      {"Zm9vYg", none, none, bytes("foob")},
      {"Zm8", none, none, bytes("fo")},
      // Characters outside the alphabet are skipped by the lenient readings,
      // but the URL-safe one pads by the length of the whole text.
      {"Zm9v\nYg==", none, bytes("foob"), none},
      {"Zm 9v", none, bytes("foo"), none},
      {"e30!", none, none, none},
      // The URL alphabet, and the standard one inside a URL-safe text.
      {"-_-_", none, Data{}, (Data{0xfb, 0xff, 0xbf})},
      {"+/-_", none, none, (Data{0xfb, 0xff, 0xbf})},
      {"+/+/", (Data{0xfb, 0xff, 0xbf}), (Data{0xfb, 0xff, 0xbf}), (Data{0xfb, 0xff, 0xbf})},
      // Misplaced padding, and a last group of one character.
      {"Zg=a", none, none, none},
      {"e3=0", none, none, none},
      {"=Zm9", none, none, none},
      {"Z===", none, none, none},
      {"e", none, none, none},
      {"Zm9vY", none, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64Decode(c.text), c.strict);
    EXPECT_EQ(base64DecodeLenient(c.text), c.lenient);
    EXPECT_EQ(base64URLDecode(c.text), c.url);
  }
}

TEST(Base64, EveryByteRoundTripsThroughEachEncoding) {
  Data all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  for (std::size_t length : {all.size(), all.size() - 1, all.size() - 2}) {
    const Data data(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(base64Decode(base64Encode(data)), data);
    EXPECT_EQ(base64DecodeLenient(base64Encode(data)), data);
    EXPECT_EQ(base64URLDecode(base64URLEncode(data)), data);
  }
}

}  // namespace
}  // namespace nimbrel

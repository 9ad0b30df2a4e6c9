#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Digest/SHA256.h"

namespace nimbrel {
namespace {

// Every way this machine computes a digest, each with the name it fails
// under: the dispatching entry, the portable code, and the processor's SHA
// instructions where it has them.
std::vector<std::pair<const char*, std::string>> digestsOf(const void* bytes, std::size_t count) {
  std::vector<std::pair<const char*, std::string>> digests = {
      {"sha256Hex", sha256Hex(bytes, count)},
      {"portable", sha256_detail::hexPortable(bytes, count)}};
  if (auto processor = sha256_detail::hexWithProcessorInstructions(bytes, count)) {
    digests.emplace_back("processor", std::move(*processor));
  }
  return digests;
}

void expectDigest(const void* bytes, std::size_t count, const std::string& expected) {
  for (const auto& [way, digest] : digestsOf(bytes, count)) {
    SCOPED_TRACE(way);
    EXPECT_EQ(digest, expected);
  }
}

TEST(SHA256, MatchesThePublishedExamples) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    expectDigest(c.input.data(), c.input.size(), c.digest);
  }
}

// The lengths around a block's end, where the padding takes one block or
// spills into a second.
TEST(SHA256, PadsEveryLengthAroundABlockBoundary) {
  const struct {
    std::size_t length;
    const char* digest;
  } cases[] = {
      {55, "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b"},
      {56, "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63"},
      {63, "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076"},
      {64, "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd"},
      {65, "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0"},
      {119, "3d610547d68216dedf7435a4fb6260353911f6b3fd3f18805ddb8be285d726fe"},
      {120, "1f80156a804cb7862ad113e8200e9d74499723e7c7854d5f48776d3148e09656"},
      {128, "cc548ca2dec1f6fe4f58b2e27aa9c7521607df1130d140b55a4dad0665302356"},
      {1000, "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<std::uint8_t> bytes(c.length);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    expectDigest(bytes.data(), bytes.size(), c.digest);
  }
}

TEST(SHA256, TakesANullPointerForNoBytes) {
  expectDigest(nullptr, 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Where the processor has the SHA instructions, they agree with the portable
// code on every length up to several blocks, from an unaligned start.
TEST(SHA256, TheProcessorInstructionsAgreeWithThePortableCode) {
  std::vector<std::uint8_t> bytes(1 + 5 * 64);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 17);
  if (!sha256_detail::hexWithProcessorInstructions(bytes.data(), 0)) {
    GTEST_SKIP() << "this processor has no SHA instructions";
  }
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(sha256_detail::hexWithProcessorInstructions(bytes.data() + 1, length),
              sha256_detail::hexPortable(bytes.data() + 1, length));
  }
}

}  // namespace
}  // namespace nimbrel

/*
 * Pins the exact bytes that values and link messages take in MessagePack, and checks what the
 * decoders accept and refuse. Values are encoded, compared with literal byte lists and read back
 * by `decodeMessagePack`, which must use up the whole buffer. Messages are fed to a
 * `MessageDecoder` in pieces of any size and taken out with `next()`. That call has three outcomes
 * the tests tell apart: an error, success without a value while bytes are still missing, and
 * success with a message. Each test builds its own buffers and decoders, so no state passes
 * between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Link/LinkError.h"
#include "Link/LinkMessage.h"
#include "Link/MessageDecoder.h"
#include "Link/MessagePackValue.h"

namespace nimbrel {
namespace {

// Takes ints so that hex bytes and character literals can share one list. Only the low eight bits
// of each are kept.
Data bytes(std::initializer_list<int> values) {
  Data out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Uses EXPECT because ASSERT needs a function returning void. After a failure the caller still
// gets whatever is in `out`, and its own comparison runs on that.
Data encode(const Value& value) {
  Data out;
  auto packed = appendMessagePack(out, value);
  EXPECT_TRUE(packed.ok()) << (packed ? "" : packed.error().description());
  return out;
}

Data encode(const LinkMessage& message) {
  Data out;
  auto packed = appendLinkMessage(out, message);
  EXPECT_TRUE(packed.ok()) << (packed ? "" : packed.error().description());
  return out;
}

// An error of another kind gives -1 rather than a null dereference, so the caller's EXPECT_EQ can
// report it and the test goes on.
std::int64_t linkCode(const Error& error) {
  const auto* link = error.as<LinkError>();
  return link != nullptr ? link->code() : -1;
}

TEST(MessagePackValue, EveryKindRoundTripsWithItsOwnFormat) {
  struct Case {
    const char* name;
    Value value;
    Data expected;
  };
  // The expected bytes hold the encoder to one format per value, not just to something that
  // decodes. 300 is 0x012c and takes the unsigned 16-bit form 0xcd. "hé" has the header 0xa3,
  // length 3, because é is two bytes in UTF-8. The dictionary lists "b" before "a", so sorting the
  // keys would fail here.
  const Case cases[] = {
      {"null", Value(), bytes({0xc0})},
      {"true", Value(true), bytes({0xc3})},
      {"false", Value(false), bytes({0xc2})},
      {"small int", Value(5), bytes({0x05})},
      {"negative int", Value(-1), bytes({0xff})},
      {"int16", Value(300), bytes({0xcd, 0x01, 0x2c})},
      {"int64 min", Value(std::numeric_limits<std::int64_t>::min()),
       bytes({0xd3, 0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"double", Value(1.5), bytes({0xcb, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0})},
      {"string", Value("hé"), bytes({0xa3, 'h', 0xc3, 0xa9})},
      {"data", Value(Data{1, 2}), bytes({0xc4, 0x02, 0x01, 0x02})},
      {"date 32-bit", Value(Date{1.0}), bytes({0xd6, 0xff, 0, 0, 0, 1})},
      {"date 64-bit", Value(Date{1.5}),
       // nanoseconds 500000000 << 34 | seconds 1
       bytes({0xd7, 0xff, 0x77, 0x35, 0x94, 0x00, 0x00, 0x00, 0x00, 0x01})},
      {"date 96-bit (before 1970)", Value(Date{-1.0}),
       bytes({0xc7, 12, 0xff, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
      {"array", Value(Value::Array{1, "a"}), bytes({0x92, 0x01, 0xa1, 'a'})},
      {"dictionary in its order", Value(Dictionary{{"b", 1}, {"a", Dictionary{{"z", nullptr}}}}),
       bytes({0x82, 0xa1, 'b', 0x01, 0xa1, 'a', 0x81, 0xa1, 'z', 0xc0})},
  };
  // The bytes are checked before the way back, so an encoder and a decoder that agree on a wrong
  // format still fail. An ASSERT that fails leaves the whole test, and the trace names the case it
  // stopped at.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Data encoded = encode(c.value);
    EXPECT_EQ(encoded, c.expected);
    auto decoded = decodeMessagePack(encoded.data(), encoded.size());
    ASSERT_TRUE(decoded.ok()) << decoded.error().description();
    EXPECT_EQ(*decoded, c.value);
  }
}

TEST(MessagePackValue, IntegralRealsPastTheIntegerRangeTravelAsReals) {
  // The shortest form would make them unsigned integers the decoder refuses,
  // ending the link over a plain number.
  for (const double real : {1e19, 9223372036854775808.0, -1e19, 1.8446744073709552e19}) {
    SCOPED_TRACE(real);
    const Data encoded = encode(Value(real));
    // One format byte and the eight bytes of a double. The value 9223372036854775808.0 is 2^63,
    // just one past the largest int64, so the encoder's range check has to exclude that bound
    // itself.
    ASSERT_EQ(encoded.size(), 9u);
    EXPECT_EQ(encoded[0], 0xcb);
    auto decoded = decodeMessagePack(encoded.data(), encoded.size());
    ASSERT_TRUE(decoded.ok()) << decoded.error().description();
    EXPECT_EQ(*decoded, Value(real));
  }
}

TEST(MessagePackValue, DatesKeepTheirValueAtRealisticMagnitudes) {
  // A timestamp holds whole seconds and a nanosecond count that cannot be negative, so -86400.25
  // travels as -86401 seconds and 750000000 nanoseconds. 1e12 + 0.5 has more seconds than the 34
  // bits of the 64-bit form can hold.
  const double seconds[] = {1700000000.123456, 1700000000.987654321, -86400.25,
                            4102444800.5,      1e12 + 0.5,           0.001};
  for (double s : seconds) {
    SCOPED_TRACE(s);
    const Data encoded = encode(Value(Date{s}));
    auto decoded = decodeMessagePack(encoded.data(), encoded.size());
    ASSERT_TRUE(decoded.ok());
    // The comparison is exact. Near 1.7e9 neighbouring doubles lie about 238 nanoseconds apart, so
    // rounding to a nanosecond still leads back to the same double.
    EXPECT_EQ(decoded->dateValue()->secondsSince1970, s);
  }
}

TEST(MessagePackValue, NonFiniteDatesAreNotTransferableAndLeaveTheBufferAlone) {
  // Stands for output that is already in the buffer. It is reused by every pass, so bytes left
  // behind by one failure would also show in the next.
  Data out{0x01};
  for (double s : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    SCOPED_TRACE(s);
    // The 1 ahead of the date can be encoded, so the failure comes in the middle of the array and
    // nothing of that array may stay behind. 1e300 is finite, but its seconds do not fit 64 bits.
    auto packed = appendMessagePack(out, Value(Value::Array{1, Date{s}}));
    ASSERT_FALSE(packed.ok());
    EXPECT_EQ(linkCode(packed.error()), LinkError::notTransferable);
    EXPECT_EQ(out, Data{0x01});
  }
}

TEST(MessagePackValue, RefusesWhatHasNoPropertyListForm) {
  struct Case {
    const char* name;
    Data input;
  };
  // Several inputs sit just past a bound: the uint64 is 2^63, and the nanoseconds 0x3b9aca00 are
  // 1000000000, where 999999999 is the largest allowed. A timestamp is extension type 0xff (-1)
  // with a body of 4, 8 or 12 bytes, so type 5 and a body of 2 are both refused. The last array
  // header promises 4294967295 elements and none follow, so its count must not be trusted for an
  // allocation.
  const Case cases[] = {
      {"uint64 above int64", bytes({0xcf, 0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"integer map key", bytes({0x81, 0x01, 0x02})},
      {"repeated map key", bytes({0x82, 0xa1, 'k', 0x01, 0xa1, 'k', 0x02})},
      {"repeated empty map key", bytes({0x82, 0xa0, 0x01, 0xa0, 0x02})},
      {"other extension type", bytes({0xd4, 0x05, 0x00})},
      {"timestamp of 2 bytes", bytes({0xd5, 0xff, 0x00, 0x00})},
      {"timestamp nanoseconds too big",
       bytes({0xc7, 12, 0xff, 0x3b, 0x9a, 0xca, 0x00, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"never-used byte", bytes({0xc1})},
      {"truncated string", bytes({0xa5, 'a', 'b'})},
      {"trailing bytes", bytes({0xc0, 0xc0})},
      {"array header promising more than the buffer", bytes({0xdd, 0xff, 0xff, 0xff, 0xff})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decodeMessagePack(c.input.data(), c.input.size());
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(linkCode(decoded.error()), LinkError::invalidMessage);
  }
}

TEST(MessagePackValue, AcceptsFloat32AndLargeMapsWithDistinctKeys) {
  // 0x3fc00000 is 1.5 as a 32-bit float. The encoder writes 1.5 as a 64-bit real, so this form can
  // only come from another sender.
  const Data float32 = bytes({0xca, 0x3f, 0xc0, 0x00, 0x00});
  auto decoded = decodeMessagePack(float32.data(), float32.size());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, Value(1.5));

  Dictionary big;
  // More than 15 entries need the longer map header, and a hundred different keys must not set off
  // the check for repeated ones.
  for (int i = 0; i < 100; ++i) big.set("k" + std::to_string(i), i);
  const Data encoded = encode(Value(big));
  auto round = decodeMessagePack(encoded.data(), encoded.size());
  ASSERT_TRUE(round.ok());
  EXPECT_EQ(*round, Value(big));
}

// The bytes of docs/link-protocol.md's worked example.
TEST(LinkMessage, WorkedExampleMatchesTheDocumentedBytes) {
  // Four elements: type 0, message id 1, the method with its length in 0xa4, and an empty
  // parameter array.
  const Data request = bytes({0x94, 0x00, 0x01, 0xa4, 'p', 'i', 'n', 'g', 0x90});
  // Type 1 with the id of the request it answers, then a nil, then the array of results.
  const Data response = bytes({0x94, 0x01, 0x01, 0xc0, 0x91, 0xa4, 'p', 'o', 'n', 'g'});
  const Data callback =
      bytes({0x93, 0x02, 0xa8, 'c', 'a', 'l', 'l',  'b', 'a', 'c',  'k', 0x95, 0xa2, 'I', 'D', 0xa6,
             'f',  'i',  'l',  't', 'e', 'r', 0xa2, 'a', 'b', 0xa4, 'o', 'n',  'c',  'e', 0xc0});
  EXPECT_EQ(encode(LinkMessage::request(1, "ping", {})), request);
  EXPECT_EQ(encode(LinkMessage::response(1, Value::Array{"pong"})), response);
  EXPECT_EQ(encode(LinkMessage::notification("callback", {"ID", "filter", "ab", "once", nullptr})),
            callback);

  MessageDecoder decoder;
  Data stream = request;
  stream.insert(stream.end(), response.begin(), response.end());
  stream.insert(stream.end(), callback.begin(), callback.end());
  // One byte at a time: the framing must not depend on how reads split.
  for (std::uint8_t byte : stream) decoder.feed(&byte, 1);
  std::vector<LinkMessage> messages;
  // Drains the decoder: success without a value means that no complete message is left.
  for (;;) {
    auto next = decoder.next();
    ASSERT_TRUE(next.ok()) << next.error().description();
    if (!next->has_value()) break;
    messages.push_back(std::move(**next));
  }
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], LinkMessage::request(1, "ping", {}));
  EXPECT_EQ(messages[1], LinkMessage::response(1, Value::Array{"pong"}));
  EXPECT_EQ(messages[2],
            LinkMessage::notification("callback", {"ID", "filter", "ab", "once", nullptr}));
}

TEST(MessageDecoder, RefusesValidMessagePackThatIsNotAMessage) {
  struct Case {
    const char* name;
    Value value;
  };
  // Each value is sound MessagePack, so only the check of the message's shape can refuse it.
  // 4294967296 is 2^32, one more than a 32-bit id can hold.
  const Case cases[] = {
      {"not an array", Value(1)},
      {"empty array", Value(Value::Array{})},
      {"unknown type", Value(Value::Array{3, "x", Value::Array{}})},
      {"request of 3", Value(Value::Array{0, 1, "ping"})},
      {"negative msgid", Value(Value::Array{0, -1, "ping", Value::Array{}})},
      {"msgid above 32 bits", Value(Value::Array{0, 4294967296LL, "ping", Value::Array{}})},
      {"method not a string", Value(Value::Array{2, 7, Value::Array{}})},
      {"params not an array", Value(Value::Array{2, "ping", nullptr})},
      {"response of 3", Value(Value::Array{1, 1, nullptr})},
      {"type as string", Value(Value::Array{"2", "ping", Value::Array{}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageDecoder decoder;
    const Data encoded = encode(c.value);
    decoder.feed(encoded.data(), encoded.size());
    auto next = decoder.next();
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(linkCode(next.error()), LinkError::invalidMessage);
    EXPECT_TRUE(decoder.failed());
  }
}

TEST(MessageDecoder, GarbageFailsAndStaysFailed) {
  MessageDecoder decoder;
  const Data good = encode(LinkMessage::notification("ping", {}));
  decoder.feed(good.data(), good.size());
  // Placed between two good messages. The first is complete before the bad byte and must still
  // come out; the second must not, because after garbage nobody can tell where a message starts.
  const Data garbage = bytes({0xc1, 0x00});
  decoder.feed(garbage.data(), garbage.size());
  decoder.feed(good.data(), good.size());

  auto first = decoder.next();
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->has_value());
  // The second call shows that the failure sticks and the decoder does not skip ahead to the good
  // message behind it.
  for (int i = 0; i < 2; ++i) {
    auto next = decoder.next();
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(linkCode(next.error()), LinkError::invalidMessage);
  }
}

TEST(MessageDecoder, TruncatedInputWaitsForMoreBytes) {
  MessageDecoder decoder;
  const Data full = encode(LinkMessage::request(7, "loadPackage", {Data(100, 0x2a)}));
  // Holds back just the last byte of the payload, so every header has already been read when
  // `next()` finds the message incomplete.
  decoder.feed(full.data(), full.size() - 1);
  auto partial = decoder.next();
  ASSERT_TRUE(partial.ok());
  EXPECT_FALSE(partial->has_value());
  decoder.feed(&full.back(), 1);
  auto complete = decoder.next();
  ASSERT_TRUE(complete.ok());
  ASSERT_TRUE(complete->has_value());
  EXPECT_EQ((*complete)->params[0], Value(Data(100, 0x2a)));
}

TEST(MessageDecoder, AMessageOverTheLimitFailsBeforeItIsComplete) {
  const std::size_t limit = 1024;
  struct Case {
    const char* name;
    Data input;
  };
  // [2, "x", [bin]]: 8 bytes of framing around the bin's bytes. A bin header
  // promising 1 MiB, followed by only part of it.
  Data promise = bytes({0x93, 0x02, 0xa1, 'x', 0x91, 0xc6, 0x00, 0x10, 0x00, 0x00});
  // 2010 bytes in all: past the limit of 1024, yet far short of the promised 1 MiB.
  promise.resize(promise.size() + 2000, 0);
  // Counts are judged by the least they can take up: 0x10000 array elements need at least a byte
  // each, and 0x201 map entries at least two, 1026 bytes in all. The 16-bit string promises
  // 0x0401, or 1025 bytes.
  const Case cases[] = {
      {"exactly one byte over, complete",
       encode(LinkMessage::notification("x", {Data(limit - 8 + 1, 0)}))},
      {"promised size over the limit, incomplete", promise},
      {"array count over the limit", bytes({0x93, 0x02, 0xa1, 'x', 0xdd, 0x00, 0x01, 0x00, 0x00})},
      {"map count over the limit",
       bytes({0x93, 0x02, 0xa1, 'x', 0x91, 0xdf, 0x00, 0x00, 0x02, 0x01})},
      // Headers alone, announcing 4 GiB - 1 with no byte of the body sent:
      // refused at the header, not after the limit's worth of body.
      {"str 32 header", bytes({0x93, 0x02, 0xa1, 'x', 0x91, 0xdb, 0xff, 0xff, 0xff, 0xff})},
      {"bin 32 header", bytes({0x93, 0x02, 0xa1, 'x', 0x91, 0xc6, 0xff, 0xff, 0xff, 0xff})},
      {"ext 32 header", bytes({0x93, 0x02, 0xa1, 'x', 0x91, 0xc9, 0xff, 0xff, 0xff, 0xff, 0xff})},
      {"str 16 header just over", bytes({0x93, 0x02, 0xa1, 'x', 0x91, 0xda, 0x04, 0x01})},
      {"method str 32 header", bytes({0x93, 0x02, 0xdb, 0x00, 0x10, 0x00, 0x00})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageDecoder decoder(limit);
    decoder.feed(c.input.data(), c.input.size());
    auto next = decoder.next();
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(linkCode(next.error()), LinkError::messageTooLarge);
  }

  // The other side of the bound: 1016 bytes of data and 8 of framing make exactly 1024, which must
  // pass.
  MessageDecoder decoder(limit);
  const Data atLimit = encode(LinkMessage::notification("x", {Data(limit - 8, 0)}));
  ASSERT_EQ(atLimit.size(), limit);
  decoder.feed(atLimit.data(), atLimit.size());
  auto next = decoder.next();
  ASSERT_TRUE(next.ok()) << next.error().description();
  EXPECT_TRUE(next->has_value());
}

TEST(MessageDecoder, RefusesNestingDeeperThanTheLimit) {
  // Wraps a nil in `depth` arrays of one element, inside the parameters of a notification. A depth
  // of 1 gives [2, "x", [[nil]]].
  auto nested = [](std::size_t depth) {
    Data input = bytes({0x93, 0x02, 0xa1, 'x', 0x91});
    for (std::size_t i = 0; i < depth; ++i) input.push_back(0x91);
    input.push_back(0xc0);
    return input;
  };
  MessageDecoder shallow;
  const Data ok = nested(100);
  shallow.feed(ok.data(), ok.size());
  auto accepted = shallow.next();
  ASSERT_TRUE(accepted.ok()) << accepted.error().description();
  EXPECT_TRUE(accepted->has_value());

  MessageDecoder deep;
  // One byte opens one level, so a message of about 100 KB could exhaust the stack of a decoder
  // that recursed without a bound. The code expected below is the one for a malformed message, not
  // for one that is too large.
  const Data bad = nested(100000);
  deep.feed(bad.data(), bad.size());
  auto refused = deep.next();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(linkCode(refused.error()), LinkError::invalidMessage);
}

}  // namespace
}  // namespace nimbrel

/*
 * Pins how a JWT is split and decoded, how its claims are read as typed values, when it counts as
 * expired and in which order an ID token is validated. The tests build tokens from JSON text with
 * section and token; those about claims, expiry and validation go through decoded, which does the
 * parsing for them. Decoding carries the signature along as text, so the tests can use a made-up
 * one. Tests that depend on time pass in a clock fixed at 1000 seconds, which keeps their results
 * independent of the day they run.
 */
#include <gtest/gtest.h>

#include "Coding/Base64.h"
#include "Formats/JWT.h"

namespace nimbrel::jwt {
namespace {

// Base64url without padding, as tokens carry their sections.
std::string section(std::string_view json) { return base64URLEncode(json); }

// The signature is inserted as it stands, while the header and the body are encoded here.
std::string token(std::string_view body, std::string_view signature = "c2ln") {
  return section(R"({"alg":"HS256","typ":"JWT"})") + "." + section(body) + "." +
         std::string(signature);
}

// Reports a failed decode with ADD_FAILURE, because the fatal ASSERT macros can only be used in
// functions that return void. The caller then goes on with an empty token instead of reading a
// value that is not there.
DecodedJWT decoded(std::string_view body) {
  Result<DecodedJWT> jwt = decode(token(body));
  if (!jwt) ADD_FAILURE() << jwt.error().description();
  return jwt.ok() ? std::move(jwt).value() : DecodedJWT({}, {}, std::nullopt, {});
}

TEST(JWTDecodeTest, ReadsTheThreeSections) {
  // The claims come in mixed forms on purpose: "exp" is a numeric string with a fraction, "nbf" a
  // fractional number and "iat" a whole one. All three must read as dates.
  const std::string text =
      token(R"({"sub":"1234","name":"Ada","iat":1516239022,"aud":["a","b"],"iss":"https://id",)"
            R"("exp":"1516239999.5","nbf":1516239000.25,"jti":"j-1"})");
  const Result<DecodedJWT> jwt = decode(text);
  ASSERT_TRUE(jwt.ok()) << jwt.error().description();
  EXPECT_EQ(jwt->header(), (Dictionary{{"alg", "HS256"}, {"typ", "JWT"}}));
  EXPECT_EQ(jwt->body().size(), 8u);
  EXPECT_EQ(jwt->signature(), "c2ln");
  // The token hands back the exact text it was decoded from.
  EXPECT_EQ(jwt->string(), text);
  EXPECT_EQ(jwt->subject(), "1234");
  EXPECT_EQ(jwt->issuer(), "https://id");
  EXPECT_EQ(jwt->audience(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(jwt->issuedAtDate(), Date::fromSecondsSince1970(1516239022));
  EXPECT_EQ(jwt->expirationDate(), Date::fromSecondsSince1970(1516239999.5));
  EXPECT_EQ(jwt->notBeforeDate(), Date::fromSecondsSince1970(1516239000.25));
  EXPECT_EQ(jwt->tokenIdentifier(), "j-1");
  EXPECT_FALSE(jwt->claim("alg").rawValue().has_value());  // the header is not searched
}

TEST(JWTDecodeTest, SectionsAcceptUrlAlphabetMissingPaddingAndSkippedCharacters) {
  // "?>?" encodes to "Pz4/" in standard base64, so the url form needs "-" and "_".
  const std::string body = section(R"({"k":"?>?~~~"})");
  // Guards the premise of the test: without "-" or "_" in the body, the url alphabet would go
  // untested and the checks below would still pass.
  ASSERT_NE(body.find_first_of("-_"), std::string::npos);
  struct Case {
    std::string header;
    const char* why;
  };
  // Padding follows from the length modulo 4. The JSON {"a":1} is 7 bytes, which encode to 10
  // characters, so two "=" are needed. "e30!!!!" has 7 characters, remainder 3, and gets one "="
  // before the "!" are skipped. Compare "e30!" in the Failures test: its length of 4 asks for no
  // padding, and what is left after skipping is too short.
  const Case cases[] = {
      {"e30", "3 mod 4: one = appended"},
      {section(R"({"a":1})"), "2 mod 4: two = appended"},
      {"e30!!!!", "characters outside the alphabet are skipped"},
      {"e30=", "padding already present"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The text ends in a dot, so the third section exists but is empty.
    const Result<DecodedJWT> jwt = decode(c.header + "." + body + ".");
    ASSERT_TRUE(jwt.ok()) << jwt.error().description();
    EXPECT_EQ(jwt->claim("k").string(), "?>?~~~");
    EXPECT_EQ(jwt->signature(), "");  // an empty third section is still a signature
  }
}

TEST(JWTDecodeTest, Failures) {
  const std::string good = section("{}");
  // Valid JSON but not an object, so a section holding it must be refused as invalidJSON.
  const std::string array = section("[1]");
  struct Case {
    std::string text;
    DecodeError::Kind kind;
    std::string value;
    // Holds the number of sections found for invalidPartCount, and 0 for the other kinds.
    std::size_t parts;
    std::string message;
  };
  // Empty sections count: "" has one part and "a.b.c." has four. A single character such as "e"
  // cannot form a byte, and "e3=0" has padding in the middle, so both fail as base64. An empty
  // header does decode, to no bytes at all, and so fails one step later as JSON. The value in the
  // error is the section as it was written, not its decoded text.
  const Case cases[] = {
      {"", DecodeError::Kind::invalidPartCount, "", 1,
       "Malformed jwt token  has 1 parts when it should have 3 parts"},
      {"a.b", DecodeError::Kind::invalidPartCount, "a.b", 2,
       "Malformed jwt token a.b has 2 parts when it should have 3 parts"},
      {"a.b.c.", DecodeError::Kind::invalidPartCount, "a.b.c.", 4,
       "Malformed jwt token a.b.c. has 4 parts when it should have 3 parts"},
      {"e30!." + good + ".", DecodeError::Kind::invalidBase64Url, "e30!", 0,
       "Malformed jwt token, failed to decode base64Url value e30!"},
      {"e." + good + ".", DecodeError::Kind::invalidBase64Url, "e", 0,
       "Malformed jwt token, failed to decode base64Url value e"},
      {"e3=0." + good + ".", DecodeError::Kind::invalidBase64Url, "e3=0", 0,
       "Malformed jwt token, failed to decode base64Url value e3=0"},
      {"." + good + ".", DecodeError::Kind::invalidJSON, "", 0,
       "Malformed jwt token, failed to parse JSON value from base64Url "},
      {array + "." + good + ".", DecodeError::Kind::invalidJSON, array, 0,
       "Malformed jwt token, failed to parse JSON value from base64Url " + array},
      {good + "." + section("\"text\"") + ".x", DecodeError::Kind::invalidJSON, section("\"text\""),
       0, "Malformed jwt token, failed to parse JSON value from base64Url " + section("\"text\"")},
      {good + "." + section("{\"a\":") + ".x", DecodeError::Kind::invalidJSON, section("{\"a\":"),
       0, "Malformed jwt token, failed to parse JSON value from base64Url " + section("{\"a\":")},
      // the header fails first
      {array + ".!.", DecodeError::Kind::invalidJSON, array, 0,
       "Malformed jwt token, failed to parse JSON value from base64Url " + array},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<DecodedJWT> jwt = decode(c.text);
    ASSERT_FALSE(jwt.ok());
    const auto* error = jwt.error().as<DecodeError>();
    // Null here would mean that the failure carries some other error type, so the test stops
    // before using the pointer.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), c.kind);
    EXPECT_EQ(error->value(), c.value);
    EXPECT_EQ(error->parts(), c.parts);
    EXPECT_EQ(jwt.error().localizedDescription(), c.message);
  }
  // description names the case and its arguments, unlike the full sentence that
  // localizedDescription gives.
  EXPECT_EQ(DecodeError::invalidPartCount("a.b", 2).description(), R"(invalidPartCount("a.b", 2))");
}

TEST(JWTClaimTest, Accessors) {
  const DecodedJWT jwt = decoded(
      R"({"s":"text","n":"1.5","i":"+42","big":"99999999999999999999","f":3.9,"neg":-3.9,)"
      R"("huge":1e300,"int":9007199254740993,"t":true,"nul":null,"arr":["a","b"],"empty":[],)"
      R"("mixed":["a",1],"obj":{"a":1},"inf":"inf","sp":" 1"})");
  struct Case {
    const char* name;
    // Filled only for JSON strings; a number is not turned into text.
    std::optional<std::string> string;
    // A string converts only when its whole text is a number, so "text" and " 1" give nothing. The
    // boolean true is not read as 1.
    std::optional<double> number;
    // A fractional JSON number is cut toward zero, 3.9 to 3 and -3.9 to -3, but the string "1.5"
    // gives no integer. Values beyond 64 bits give nullopt instead of wrapping.
    std::optional<std::int64_t> integer;
    // A single string reads as a list of one. An empty array gives an empty list, while an array
    // with any element that is not a string gives nullopt.
    std::optional<std::vector<std::string>> array;
  };
  using Strings = std::vector<std::string>;
  const double infinity = std::numeric_limits<double>::infinity();
  // The "int" row is 2^53 + 1, which a double cannot hold: it rounds to 9007199254740992. The
  // integer column still expects the exact value, so integers must not be read by way of a double.
  const Case cases[] = {
      {"s", "text", std::nullopt, std::nullopt, Strings{"text"}},
      {"n", "1.5", 1.5, std::nullopt, Strings{"1.5"}},
      {"i", "+42", 42, 42, Strings{"+42"}},
      {"big", "99999999999999999999", 1e20, std::nullopt, Strings{"99999999999999999999"}},
      {"f", std::nullopt, 3.9, 3, std::nullopt},
      {"neg", std::nullopt, -3.9, -3, std::nullopt},
      {"huge", std::nullopt, 1e300, std::nullopt, std::nullopt},  // beyond the 64-bit range
      {"int", std::nullopt, 9007199254740992.0, 9007199254740993, std::nullopt},
      {"t", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"nul", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"arr", std::nullopt, std::nullopt, std::nullopt, Strings{"a", "b"}},
      {"empty", std::nullopt, std::nullopt, std::nullopt, Strings{}},
      {"mixed", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"obj", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"inf", "inf", infinity, std::nullopt, Strings{"inf"}},
      {"sp", " 1", std::nullopt, std::nullopt, Strings{" 1"}},  // no surrounding space
      {"absent", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Claim claim = jwt.claim(c.name);
    // A JSON null is a claim that is present, so rawValue is what tells "nul" from "absent"; the
    // typed accessors give nullopt for both.
    EXPECT_EQ(claim.rawValue().has_value(), std::string_view(c.name) != "absent");
    EXPECT_EQ(claim.string(), c.string);
    EXPECT_EQ(claim.doubleValue(), c.number);
    EXPECT_EQ(claim.integer(), c.integer);
    EXPECT_EQ(claim.array(), c.array);
    // The date follows doubleValue, so numeric strings count too: "n" becomes 1.5 seconds after
    // 1970.
    EXPECT_EQ(claim.date(),
              c.number ? std::optional(Date::fromSecondsSince1970(*c.number)) : std::nullopt);
  }
}

TEST(JWTExpiryTest, ExpiresWhenTheDateIsNotLaterThanNow) {
  // The rows half a second to either side of this fixed time pin the limit as exp <= now.
  FixedClock clock(Date::fromSecondsSince1970(1000));
  struct Case {
    const char* body;
    bool expired;
  };
  const Case cases[] = {
      {R"({"exp":1000})", true},  // equal to now
      {R"({"exp":999.5})", true},
      {R"({"exp":1000.5})", false},
      {R"({"exp":"1000"})", true},   // a numeric string reads as the date
      {R"({"exp":"soon"})", false},  // anything else reads as no date
      {R"({})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(decoded(c.body).isExpired(clock), c.expired);
  }
}

TEST(IDTokenValidationTest, TestsInOrder) {
  FixedClock clock(Date::fromSecondsSince1970(1000));
  const IDTokenValidation validation("https://issuer", "client", clock);
  struct Case {
    const char* body;
    // The nonce the caller expects; nullopt means that it expects none.
    std::optional<std::string> nonce;
    // nullopt means that the token passed.
    std::optional<ValidationError> expected;
  };
  const auto aud = ValidationError::invalidClaim("aud");
  const auto iss = ValidationError::invalidClaim("iss");
  // The first failing test decides the result, in the order audience, issuer, expiry, nonce. The
  // row with exp 1000 and nonce "x" against "y" fails twice and must report expired. A missing
  // "exp" passes. The nonce is compared only when the token carries one as a string: a missing one
  // or the number 7 passes, but "abc" fails when the caller expects none.
  const Case cases[] = {
      {R"({"aud":"client","iss":"https://issuer","exp":2000})", std::nullopt, std::nullopt},
      {R"({"aud":["x","client"],"iss":"https://issuer"})", "n", std::nullopt},
      {R"({"aud":"other","iss":"elsewhere","exp":1})", std::nullopt, aud},  // audience first
      {R"({"iss":"https://issuer"})", std::nullopt, aud},
      {R"({"aud":[],"iss":"https://issuer"})", std::nullopt, aud},
      {R"({"aud":"client","iss":"elsewhere","exp":1})", std::nullopt, iss},
      {R"({"aud":"client"})", std::nullopt, iss},
      {R"({"aud":"client","iss":"https://issuer","exp":1000,"nonce":"x"})", "y",
       ValidationError::expired()},
      {R"({"aud":"client","iss":"https://issuer","nonce":"abc"})", "abc", std::nullopt},
      {R"({"aud":"client","iss":"https://issuer","nonce":"abc"})", "abd", ValidationError::nonce()},
      {R"({"aud":"client","iss":"https://issuer","nonce":"abc"})", std::nullopt,
       ValidationError::nonce()},
      {R"({"aud":"client","iss":"https://issuer","nonce":7})", std::nullopt, std::nullopt},
      {R"({"aud":"client","iss":"https://issuer","iat":5000,"nbf":5000})", std::nullopt,
       std::nullopt},  // iat and nbf are not tested
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::optional<ValidationError> result = validation.validate(decoded(c.body), c.nonce);
    EXPECT_EQ(result, c.expected) << (result ? result->description() : "passed");
  }
  EXPECT_EQ(aud.description(), R"(invalidClaim("aud"))");
}

}  // namespace
}  // namespace nimbrel::jwt

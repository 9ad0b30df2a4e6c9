/*
 * Splits a compact token at its dots, turns the first two sections into JSON dictionaries and
 * keeps the third as plain text. Typed claim readers then work on the body: each lookup copies the
 * value into a `Claim`, whose accessors convert it or answer nothing. Validation is built on those
 * readers, so a claim of an unusable kind looks the same to it as a missing one. Failures travel
 * as returned error values that carry the offending text, and the first one found ends the work.
 */
#include "Formats/JWT.h"

#include <algorithm>
#include <cmath>

#include "Coding/Base64.h"
#include "Formats/NumberText.h"
#include "JSON/JSONParser.h"

namespace nimbrel::jwt {

namespace {

// One base64url section into a JSON object.
Result<Dictionary> decodeSection(std::string_view section) {
  const std::optional<Data> bytes = base64URLDecode(section);
  if (!bytes) return DecodeError::invalidBase64Url(std::string(section));
  Result<Value> json =
      parseJSON(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!json) return DecodeError::invalidJSON(std::string(section));
  // Valid JSON that is not an object, such as `[1]`, gets the same error as text that does not
  // parse. The pointer refers into `json`, so the dictionary is moved out while that local is
  // still alive.
  Dictionary* object = json->dictionaryValue();
  if (object == nullptr) return DecodeError::invalidJSON(std::string(section));
  return std::move(*object);
}

// Swift-style quoting of a payload in `description`.
std::string quoted(std::string_view text) {
  std::string result = "\"";
  for (char c : text) {
    // Only quotes and backslashes are escaped, so `a"b` becomes `"a\"b"`; control characters pass
    // through unchanged.
    if (c == '"' || c == '\\') result += '\\';
    result += c;
  }
  result += '"';
  return result;
}

}  // namespace

// ---- Claim

std::optional<std::string> Claim::string() const {
  if (!value_) return std::nullopt;
  if (const std::string* text = value_->stringValue()) return *text;
  return std::nullopt;
}

std::optional<double> Claim::doubleValue() const {
  if (!value_) return std::nullopt;
  if (const std::string* text = value_->stringValue()) return parseDouble(*text);
  return value_->numberValue();
}

std::optional<std::int64_t> Claim::integer() const {
  if (!value_) return std::nullopt;
  if (const std::string* text = value_->stringValue()) return parseInt64(*text);
  // Tried before the double so that an integer beyond 2^53 is not rounded on the way.
  if (const std::optional<std::int64_t> integer = value_->integerValue()) return integer;
  if (const std::optional<double> number = value_->doubleValue()) {
    // Only doubles in [-2^63, 2^63) truncate to a 64-bit integer.
    const double truncated = std::trunc(*number);
    // The negated test also rejects NaN, for which both comparisons are false. The upper bound is
    // exclusive because 2^63 is a double but does not fit the integer, and casting it would be
    // undefined. -1.9 has become -1 by now.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(truncated);
  }
  return std::nullopt;
}

std::optional<Date> Claim::date() const {
  // Going through `doubleValue()` lets a numeric string such as "1.5" work as a date too, and
  // keeps the fraction.
  const std::optional<double> seconds = doubleValue();
  if (!seconds) return std::nullopt;
  return Date::fromSecondsSince1970(*seconds);
}

std::optional<std::vector<std::string>> Claim::array() const {
  if (!value_) return std::nullopt;
  if (const std::string* text = value_->stringValue()) return std::vector<std::string>{*text};
  const Value::Array* elements = value_->arrayValue();
  if (elements == nullptr) return std::nullopt;
  std::vector<std::string> strings;
  strings.reserve(elements->size());
  for (const Value& element : *elements) {
    const std::string* text = element.stringValue();
    // One element of another kind discards the whole list: `["a", 1]` gives nothing, not `["a"]`.
    // An empty array gives an empty list.
    if (text == nullptr) return std::nullopt;
    strings.push_back(*text);
  }
  return strings;
}

// ---- JWT

Claim JWT::claim(std::string_view name) const {
  const Value* value = body().find(name);
  return Claim(value != nullptr ? std::optional<Value>(*value) : std::nullopt);
}

bool JWT::isExpired(const Clock& clock) const {
  const std::optional<Date> expiration = expirationDate();
  // Without a readable "exp" the token counts as not expired.
  if (!expiration) return false;
  return !(*expiration > clock.now());
}

// ---- Decoding

DecodeError DecodeError::invalidBase64Url(std::string section) {
  return DecodeError(Kind::invalidBase64Url, std::move(section), 0);
}

DecodeError DecodeError::invalidJSON(std::string section) {
  return DecodeError(Kind::invalidJSON, std::move(section), 0);
}

DecodeError DecodeError::invalidPartCount(std::string token, std::size_t parts) {
  return DecodeError(Kind::invalidPartCount, std::move(token), parts);
}

std::string DecodeError::description() const {
  switch (kind_) {
    case Kind::invalidBase64Url:
      return "invalidBase64Url(" + quoted(value_) + ")";
    case Kind::invalidJSON:
      return "invalidJSON(" + quoted(value_) + ")";
    case Kind::invalidPartCount:
      return "invalidPartCount(" + quoted(value_) + ", " + std::to_string(parts_) + ")";
  }
  return {};
}

std::string DecodeError::localizedDescription() const {
  switch (kind_) {
    case Kind::invalidBase64Url:
      return "Malformed jwt token, failed to decode base64Url value " + value_;
    case Kind::invalidJSON:
      return "Malformed jwt token, failed to parse JSON value from base64Url " + value_;
    case Kind::invalidPartCount:
      return "Malformed jwt token " + value_ + " has " + std::to_string(parts_) +
             " parts when it should have 3 parts";
  }
  return {};
}

Result<DecodedJWT> decode(std::string_view jwt) {
  std::vector<std::string_view> sections;
  for (std::size_t start = 0;;) {
    const std::size_t dot = jwt.find('.', start);
    // With no dot left, `npos` as the length takes the rest of the text. Empty sections are kept:
    // "a..b" gives three, and "" gives one.
    sections.push_back(jwt.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Checked before any decoding, so the indexes below are in range.
  if (sections.size() != 3) return DecodeError::invalidPartCount(std::string(jwt), sections.size());
  Result<Dictionary> header = decodeSection(sections[0]);
  if (!header) return header.error();
  Result<Dictionary> body = decodeSection(sections[1]);
  if (!body) return body.error();
  // The sections are views into the caller's text, so the result gets its own copies.
  return DecodedJWT(std::move(header).value(), std::move(body).value(), std::string(sections[2]),
                    std::string(jwt));
}

// ---- Validation

std::string ValidationError::description() const {
  switch (kind_) {
    case Kind::invalidClaim:
      return "invalidClaim(" + quoted(claim_) + ")";
    case Kind::expired:
      return "expired";
    case Kind::nonce:
      return "nonce";
  }
  return {};
}

std::optional<ValidationError> IDTokenValidation::validate(
    const JWT& jwt, const std::optional<std::string>& nonce) const {
  const std::optional<std::vector<std::string>> audience = jwt.audience();
  // A single-string "aud" arrives as a one-element list, so both forms share this search.
  if (!audience || std::find(audience->begin(), audience->end(), audience_) == audience->end()) {
    return ValidationError::invalidClaim("aud");
  }
  const std::optional<std::string> issuer = jwt.issuer();
  if (!issuer || *issuer != issuer_) return ValidationError::invalidClaim("iss");
  if (jwt.isExpired(*clock_)) return ValidationError::expired();
  if (const std::optional<std::string> tokenNonce = jwt.claim("nonce").string()) {
    // A token nonce also fails when the caller expects none.
    if (!nonce || *nonce != *tokenNonce) return ValidationError::nonce();
  }
  return std::nullopt;
}

}  // namespace nimbrel::jwt

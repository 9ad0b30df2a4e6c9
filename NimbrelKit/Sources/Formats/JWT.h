#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Date.h"
#include "Foundation/Error.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

// Compact JSON Web Tokens, read without verifying anything: the signature
// stays text and no key is involved. Pure computation; the only outside input
// is the clock of the expiry test.

namespace nimbrel::jwt {

// One claim of a token's body, read in the kind the caller wants. Every
// accessor answers nothing for a value of another kind; none fails.
class Claim {
 public:
  explicit Claim(std::optional<Value> value) : value_(std::move(value)) {}

  // The value itself; nothing when the body has no such key.
  const std::optional<Value>& rawValue() const { return value_; }
  // A string value.
  std::optional<std::string> string() const;
  // A string's text read as a double (nothing when it does not read; other
  // kinds are then not tried), else a number.
  std::optional<double> doubleValue() const;
  // A string's text read as a base-10 integer (nothing when it does not
  // read), else a number: a double truncated toward zero (nothing when it is
  // not finite or outside the 64-bit range), an integer as it is.
  std::optional<std::int64_t> integer() const;
  // `doubleValue()` as seconds since 1970-01-01T00:00:00Z.
  std::optional<Date> date() const;
  // An array of strings, or a single string as a one-element array.
  std::optional<std::vector<std::string>> array() const;

 private:
  std::optional<Value> value_;
};

// A token's readable parts and its registered claims, computed from `body()`
// on each access.
class JWT {
 public:
  virtual ~JWT() = default;

  // The decoded first section.
  virtual const Dictionary& header() const = 0;
  // The decoded second section: the claims.
  virtual const Dictionary& body() const = 0;
  // The third section as text.
  virtual const std::optional<std::string>& signature() const = 0;
  // The whole token text.
  virtual const std::string& string() const = 0;

  // The claim `name` of the body (never of the header).
  Claim claim(std::string_view name) const;

  std::optional<Date> expirationDate() const { return claim("exp").date(); }
  std::optional<std::string> issuer() const { return claim("iss").string(); }
  std::optional<std::string> subject() const { return claim("sub").string(); }
  std::optional<std::vector<std::string>> audience() const { return claim("aud").array(); }
  std::optional<Date> issuedAtDate() const { return claim("iat").date(); }
  std::optional<Date> notBeforeDate() const { return claim("nbf").date(); }
  std::optional<std::string> tokenIdentifier() const { return claim("jti").string(); }

  // True when the token has an expiration date that is not later than
  // `clock`'s now (a date equal to now has expired). No leeway for skew.
  bool isExpired(const Clock& clock = Clock::system()) const;
};

// The token as `decode` reads it. A plain value, safe to share between threads.
class DecodedJWT final : public JWT {
 public:
  DecodedJWT(Dictionary header, Dictionary body, std::optional<std::string> signature,
             std::string string)
      : header_(std::move(header)),
        body_(std::move(body)),
        signature_(std::move(signature)),
        string_(std::move(string)) {}

  const Dictionary& header() const override { return header_; }
  const Dictionary& body() const override { return body_; }
  const std::optional<std::string>& signature() const override { return signature_; }
  const std::string& string() const override { return string_; }

 private:
  Dictionary header_;
  Dictionary body_;
  std::optional<std::string> signature_;
  std::string string_;
};

// Why a token text could not be read. Its localized description is the
// message shown to people:
//   invalidBase64Url  "Malformed jwt token, failed to decode base64Url value <section>"
//   invalidJSON       "Malformed jwt token, failed to parse JSON value from base64Url <section>"
//   invalidPartCount  "Malformed jwt token <token> has <n> parts when it should have 3 parts"
class DecodeError final : public ErrorProtocol {
 public:
  enum class Kind { invalidBase64Url, invalidJSON, invalidPartCount };

  static DecodeError invalidBase64Url(std::string section);
  static DecodeError invalidJSON(std::string section);
  static DecodeError invalidPartCount(std::string token, std::size_t parts);

  Kind kind() const { return kind_; }
  // The section as received (the base64 and JSON cases) or the whole token.
  const std::string& value() const { return value_; }
  // The number of sections (invalidPartCount); 0 otherwise.
  std::size_t parts() const { return parts_; }

  std::string domain() const override { return "JWTDecodeError"; }
  std::int64_t code() const override { return static_cast<std::int64_t>(kind_); }
  // The case with its payload: `invalidPartCount("a.b", 2)`.
  std::string description() const override;
  std::string localizedDescription() const override;

 private:
  DecodeError(Kind kind, std::string value, std::size_t parts)
      : kind_(kind), value_(std::move(value)), parts_(parts) {}

  Kind kind_;
  std::string value_;
  std::size_t parts_;
};

// Reads a compact token: three base64url sections joined by "."; the first
// two must hold JSON objects. Fails with a `DecodeError`; nothing is logged.
Result<DecodedJWT> decode(std::string_view jwt);

// Why a token did not pass validation.
class ValidationError final : public ErrorProtocol {
 public:
  enum class Kind { invalidClaim, expired, nonce };

  static ValidationError invalidClaim(std::string claim) {
    return ValidationError(Kind::invalidClaim, std::move(claim));
  }
  static ValidationError expired() { return ValidationError(Kind::expired, {}); }
  static ValidationError nonce() { return ValidationError(Kind::nonce, {}); }

  Kind kind() const { return kind_; }
  // The failing claim's name ("aud" or "iss") for invalidClaim; empty otherwise.
  const std::string& claim() const { return claim_; }

  std::string domain() const override { return "JWTValidationError"; }
  std::int64_t code() const override { return static_cast<std::int64_t>(kind_); }
  // `invalidClaim("aud")`, `expired` or `nonce`.
  std::string description() const override;

  bool operator==(const ValidationError& other) const {
    return kind_ == other.kind_ && claim_ == other.claim_;
  }

 private:
  ValidationError(Kind kind, std::string claim) : kind_(kind), claim_(std::move(claim)) {}

  Kind kind_;
  std::string claim_;
};

// A check of a decoded token.
class ValidatorJWT {
 public:
  virtual ~ValidatorJWT() = default;
  // Nothing when `jwt` passes; otherwise the first failed test.
  virtual std::optional<ValidationError> validate(
      const JWT& jwt, const std::optional<std::string>& nonce) const = 0;
};

// Checks an OpenID-style ID token against the audience, issuer, expiry and
// nonce a sign-in flow expects, in that order. Reads the time from `clock`,
// which must outlive the validator. Safe from any thread.
class IDTokenValidation final : public ValidatorJWT {
 public:
  IDTokenValidation(std::string issuer, std::string audience, const Clock& clock = Clock::system())
      : issuer_(std::move(issuer)), audience_(std::move(audience)), clock_(&clock) {}

  const std::string& issuer() const { return issuer_; }
  const std::string& audience() const { return audience_; }

  // The audience must contain ours ("aud"), the issuer must equal ours
  // ("iss"), the token must not have expired, and a "nonce" string claim, when
  // the token has one, must equal `nonce` (a token without one passes).
  std::optional<ValidationError> validate(const JWT& jwt,
                                          const std::optional<std::string>& nonce) const override;

 private:
  std::string issuer_;
  std::string audience_;
  const Clock* clock_;
};

}  // namespace nimbrel::jwt

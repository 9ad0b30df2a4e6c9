// Any text decodes or fails with a DecodeError; a decoded token answers every
// accessor and validation without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Formats/JWT.h"

using namespace nimbrel;

// Aborts where a promise is broken, which the fuzzer reports as a crash; results cast to void are
// only required to return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<jwt::DecodedJWT> token = jwt::decode(text);
  if (!token) {
    if (!token.error().is<jwt::DecodeError>()) std::abort();
    (void)token.error().localizedDescription();
    return 0;
  }
  if (token->string() != text || !token->signature()) std::abort();
  // The signature is whatever follows the last dot of the input.
  if (text.substr(text.rfind('.') + 1) != *token->signature()) std::abort();
  // Keys come from the token's own body, so each claim exists and is read as every type, fitting
  // or not.
  for (const auto& [key, value] : token->body()) {
    const jwt::Claim claim = token->claim(key);
    (void)claim.string();
    (void)claim.doubleValue();
    (void)claim.integer();
    (void)claim.date();
    (void)claim.array();
  }
  (void)token->subject();
  (void)token->tokenIdentifier();
  (void)token->issuedAtDate();
  (void)token->notBeforeDate();
  // A fixed time makes the validations give the same outcome whenever an input is replayed.
  const FixedClock clock(Date::fromSecondsSince1970(1.7e9));
  const jwt::IDTokenValidation validation("issuer", "audience", clock);
  (void)validation.validate(*token, std::nullopt);
  (void)validation.validate(*token, std::string("nonce"));
  return 0;
}

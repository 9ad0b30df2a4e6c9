#pragma once

#include <optional>
#include <string>

#include "Coding/CodingKey.h"
#include "Foundation/Error.h"

namespace nimbrel {

// Why and where decoding failed. `underlyingError` carries a lower-level
// cause (for malformed JSON: a `JSONSyntaxError` naming the byte offset, line
// and column).
struct DecodingErrorContext {
  CodingPath codingPath;
  std::string debugDescription;
  std::optional<Error> underlyingError;
};

// The error of the typed decoding layer and of the JSON parser. An immutable
// value, safe to share between threads.
//
// Texts:
// - `errorDebugDescription()`: "[DecodingError] " followed by, per kind,
//     typeMismatch:  "Type T mismatch: <debug description> codingPath: <path>"
//     valueNotFound: "Value not found for type T: <debug description>\ncodingPath: <path>"
//     keyNotFound:   "Key not found at codingPath: <path> -> <key>"
//     dataCorrupted: "Data corrupted: <debug description> at codingPath: <path>"
//   where <path> is `codingPathText` of the context's path.
// - `localizedDescription()`: "The data couldn’t be read because it is missing."
//   (keyNotFound, valueNotFound) or "... because it isn’t in the correct format."
//   (typeMismatch, dataCorrupted).
// - `description()` / `debugDescription()`: the kind with its payload and the
//   whole context, e.g. `keyNotFound(CodingKey(stringValue: "id", intValue: nil),
//   Context(codingPath: [...], debugDescription: "...", underlyingError: nil))`.
// Domain "DecodingError"; code 4865 for the two "missing" kinds, 4864 otherwise.
class DecodingError final : public ErrorProtocol, public CustomErrorDebugDescriptionProviding {
 public:
  using Context = DecodingErrorContext;
  enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

  // `expectedType` is the type's name as texts print it ("String", "Int8",
  // "Dictionary<String, Any>", ...).
  static DecodingError typeMismatch(std::string expectedType, Context context);
  static DecodingError valueNotFound(std::string expectedType, Context context);
  static DecodingError keyNotFound(CodingKey key, Context context);
  static DecodingError dataCorrupted(Context context);

  Kind kind() const { return kind_; }
  // The expected type's name for typeMismatch and valueNotFound; empty otherwise.
  const std::string& expectedType() const { return expectedType_; }
  // The missing key for keyNotFound; null otherwise.
  const CodingKey* key() const { return key_ ? &*key_ : nullptr; }
  const Context& context() const { return context_; }
  const CodingPath& codingPath() const { return context_.codingPath; }

  std::string domain() const override { return "DecodingError"; }
  std::int64_t code() const override;
  std::string description() const override;
  std::string localizedDescription() const override;
  std::string debugDescription() const override { return description(); }
  std::string errorDebugDescription() const override;

 private:
  DecodingError(Kind kind, std::string expectedType, std::optional<CodingKey> key, Context context);

  Kind kind_;
  std::string expectedType_;
  std::optional<CodingKey> key_;
  Context context_;
};

}  // namespace nimbrel

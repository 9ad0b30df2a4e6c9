#pragma once

#include <optional>
#include <string>

#include "Coding/CodingKey.h"
#include "Foundation/Error.h"

namespace nimbrel {

struct EncodingErrorContext {
  CodingPath codingPath;
  std::string debugDescription;
  std::optional<Error> underlyingError;
};

// The error of the typed encoding layer and of the JSON writer: a value that
// cannot be represented (a non-finite double in JSON, text that is not UTF-8,
// an unsigned integer beyond the integer range). Immutable, thread-safe.
//
// `localizedDescription()`: "The data couldn’t be written because it isn’t in
// the correct format."; `description()`: `invalidValue(<value>, Context(codingPath:
// [...], debugDescription: "...", underlyingError: nil))`. Domain "EncodingError",
// code 4866.
class EncodingError final : public ErrorProtocol {
 public:
  using Context = EncodingErrorContext;

  // `valueDescription` is the offending value as text (e.g. "nan").
  static EncodingError invalidValue(std::string valueDescription, Context context);

  const std::string& valueDescription() const { return valueDescription_; }
  const Context& context() const { return context_; }
  const CodingPath& codingPath() const { return context_.codingPath; }

  std::string domain() const override { return "EncodingError"; }
  std::int64_t code() const override { return 4866; }
  std::string description() const override;
  std::string localizedDescription() const override;

 private:
  EncodingError(std::string valueDescription, Context context);

  std::string valueDescription_;
  Context context_;
};

}  // namespace nimbrel

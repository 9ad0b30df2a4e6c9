#pragma once

#include <cstddef>
#include <string>

#include "Foundation/Error.h"

namespace nimbrel {

// Where and why JSON text failed to parse: the underlying error of the
// DecodingError dataCorrupted "The given data was not valid JSON.".
// `offset` is the 0-based byte offset of the offending byte (the text's
// length when the text ended too early); `line` and `column` are 1-based,
// the column counted in bytes. Immutable, thread-safe.
//
// description(): "<reason> around line L, column C (byte offset O)", e.g.
// "Unexpected character 'x' around line 2, column 7 (byte offset 12)",
// followed by ". " and the message of the underlying SIMD parser when there
// is one ("... (byte offset 12). The JSON document has an improper structure: ...").
class JSONSyntaxError final : public ErrorProtocol {
 public:
  JSONSyntaxError(std::string reason, std::size_t offset, std::size_t line, std::size_t column,
                  std::string parserMessage = {});

  const std::string& reason() const { return reason_; }
  // The SIMD parser's own error text; empty when it had none.
  const std::string& parserMessage() const { return parserMessage_; }
  std::size_t offset() const { return offset_; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }

  std::string domain() const override { return "JSONSyntaxError"; }
  std::int64_t code() const override { return 3840; }
  std::string description() const override;

 private:
  std::string reason_;
  std::size_t offset_;
  std::size_t line_;
  std::size_t column_;
  std::string parserMessage_;
};

}  // namespace nimbrel

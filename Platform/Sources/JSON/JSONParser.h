#pragma once

// JSON text into the property-list `Value`.
//
// Layering: the JSON area sits above Coding. It reports malformed text as a
// Coding `DecodingError` and hosts `JSONDecoder`/`JSONEncoder`, which run the
// Coding layer's `Decoder`/`Encoder` over parsed values; Coding never
// includes anything from here.
//
// Kinds are kept apart: a number without fraction or exponent that fits a
// signed 64-bit integer reads as an integer; every other number (fractions,
// exponents, integers beyond that range) as a double, so "1" is an integer,
// "1.0" a double and "true" a boolean. A number too large for a double
// (1e400) is malformed. Objects keep their key order; for a duplicate key the
// last value wins, in the position of the first. Text must be UTF-8; escapes
// must form whole code points (a lone surrogate escape is malformed).

#include <cstddef>
#include <memory>
#include <string_view>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

struct JSONReadOptions {
  // Whether the top level may be a scalar ("3", "\"text\"", "null") instead
  // of an array or object. Off by default, as for the platform serializer;
  // `JSONDecoder` turns it on.
  bool fragmentsAllowed = false;
  // Arrays and objects nested deeper than this are malformed, so hostile
  // input cannot exhaust the stack of the parser or of the value's destructor.
  std::size_t maxDepth = 512;
};

// Parses `text`. A failure is a DecodingError dataCorrupted with the debug
// description "The given data was not valid JSON." and an empty coding path,
// whose underlying error is a `JSONSyntaxError` naming the place. Thread-safe
// (each call uses its own parser state); for many documents on one thread a
// `JSONParser` avoids re-allocating the parser's buffers.
Result<Value> parseJSON(std::string_view text, const JSONReadOptions& options = {});

// A reusable parser: keeps its buffers between documents. Not thread-safe;
// use one per thread. Same results as `parseJSON`.
class JSONParser {
 public:
  JSONParser();
  ~JSONParser();
  JSONParser(JSONParser&&) noexcept;
  JSONParser& operator=(JSONParser&&) noexcept;

  Result<Value> parse(std::string_view text, const JSONReadOptions& options = {});

  // The readable bytes (of any content) that `parsePadded` needs after the
  // text's end.
  static constexpr std::size_t kPadding = 64;
  // The same for text followed in memory by at least `kPadding` readable
  // bytes, which the parser reads in place rather than copying the text
  // into its own buffer first.
  Result<Value> parsePadded(std::string_view text, const JSONReadOptions& options = {});

 private:
  struct State;
  Result<Value> parse(std::string_view text, const JSONReadOptions& options, bool padded);

  std::unique_ptr<State> state_;
};

}  // namespace nimbrel

/*
 * Builds the four kinds of decoding error and renders them as text. Each static factory fills only
 * the payload its kind uses and passes through one private constructor; the text methods later
 * switch on the kind to decide which payload to read. The full form nests the path, debug text and
 * cause, while the debug form prints a shorter line around the path text.
 */
#include "Coding/DecodingError.h"

#include <utility>

#include "Coding/ContextDescription.h"

namespace nimbrel {
namespace {

// Escapes quotes and backslashes so the closing quote stays recognisable: a"b is written as
// "a\"b". Other bytes, line breaks included, are copied unchanged.
void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void appendKey(std::string& out, const CodingKey& key) {
  out += "CodingKey(stringValue: ";
  appendQuoted(out, key.stringValue);
  out += ", intValue: ";
  out += key.intValue ? std::to_string(*key.intValue) : "nil";
  out += ')';
}

}  // namespace

std::string detail::contextDescription(const CodingPath& path, const std::string& debugDescription,
                                       const std::optional<Error>& underlying) {
  std::string out = "Context(codingPath: [";
  for (std::size_t i = 0; i < path.size(); ++i) {
    // The separator goes before every key but the first, so an empty path prints as [].
    if (i > 0) out += ", ";
    appendKey(out, path[i]);
  }
  out += "], debugDescription: ";
  appendQuoted(out, debugDescription);
  out += ", underlyingError: ";
  // The cause's own description is embedded whole, so a cause that prints a context of its own
  // nests inside this one.
  out += underlying ? "Optional(" + underlying->description() + ")" : "nil";
  out += ')';
  return out;
}

// Does not check that the payload fits the kind; the factories keep that rule.
DecodingError::DecodingError(Kind kind, std::string expectedType, std::optional<CodingKey> key,
                             Context context)
    : kind_(kind),
      expectedType_(std::move(expectedType)),
      key_(std::move(key)),
      context_(std::move(context)) {}

DecodingError DecodingError::typeMismatch(std::string expectedType, Context context) {
  return DecodingError(Kind::typeMismatch, std::move(expectedType), std::nullopt,
                       std::move(context));
}

DecodingError DecodingError::valueNotFound(std::string expectedType, Context context) {
  return DecodingError(Kind::valueNotFound, std::move(expectedType), std::nullopt,
                       std::move(context));
}

// Must set the key: both description() and errorDebugDescription() dereference it for this kind
// without testing it.
DecodingError DecodingError::keyNotFound(CodingKey key, Context context) {
  return DecodingError(Kind::keyNotFound, {}, std::move(key), std::move(context));
}

DecodingError DecodingError::dataCorrupted(Context context) {
  return DecodingError(Kind::dataCorrupted, {}, std::nullopt, std::move(context));
}

std::int64_t DecodingError::code() const {
  // The comparisons bind tighter than ||, and || tighter than ?:, so the whole test selects the
  // number.
  return kind_ == Kind::keyNotFound || kind_ == Kind::valueNotFound ? 4865 : 4864;
}

std::string DecodingError::description() const {
  const std::string context = detail::contextDescription(
      context_.codingPath, context_.debugDescription, context_.underlyingError);
  switch (kind_) {
    case Kind::typeMismatch:
      return "typeMismatch(" + expectedType_ + ", " + context + ")";
    case Kind::valueNotFound:
      return "valueNotFound(" + expectedType_ + ", " + context + ")";
    case Kind::keyNotFound: {
      std::string out = "keyNotFound(";
      appendKey(out, *key_);
      return out + ", " + context + ")";
    }
    case Kind::dataCorrupted:
      return "dataCorrupted(" + context + ")";
  }
  // Reached only if the kind matches no enumerator; a new kind needs its own case above.
  return context;
}

std::string DecodingError::localizedDescription() const {
  // The same grouping of kinds as in code(); change both together.
  if (kind_ == Kind::keyNotFound || kind_ == Kind::valueNotFound) {
    return "The data couldn’t be read because it is missing.";
  }
  return "The data couldn’t be read because it isn’t in the correct format.";
}

std::string DecodingError::errorDebugDescription() const {
  const std::string path = codingPathText(context_.codingPath);
  switch (kind_) {
    case Kind::typeMismatch:
      return "[DecodingError] Type " + expectedType_ + " mismatch: " + context_.debugDescription +
             " codingPath: " + path;
    case Kind::valueNotFound:
      return "[DecodingError] Value not found for type " + expectedType_ + ": " +
             context_.debugDescription + "\ncodingPath: " + path;
    case Kind::keyNotFound:
      // Leaves out the context's debug text, which for a missing key appears in description()
      // instead.
      return "[DecodingError] Key not found at codingPath: " + path + " -> " + key_->stringValue;
    case Kind::dataCorrupted:
      return "[DecodingError] Data corrupted: " + context_.debugDescription +
             " at codingPath: " + path;
  }
  return "[DecodingError] " + localizedDescription();
}

}  // namespace nimbrel

#include "JSON/JSONParser.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <variant>

#include "Coding/DecodingError.h"
#include "JSON/JSONScanner.h"
#include "JSON/JSONSyntaxError.h"

namespace nimbrel {
namespace {

namespace dom = simdjson::dom;

// Objects up to this size find duplicate keys by a linear scan; larger ones
// through a hash map, so a hostile object with many keys stays linear.
constexpr std::size_t kLinearDuplicateScanLimit = 16;

// Turns the SIMD parser's tape into a `Value`. The SIMD parser's own depth
// limit is set one level loose (it counts scalars inconsistently), which bounds
// this recursion; the exact limit is checked here.
class Converter {
 public:
  explicit Converter(std::size_t maxDepth) : maxDepth_(maxDepth) {}

  // False when the document nests deeper than the limit.
  bool run(dom::element root, Value& out) {
    convert(root, out, 0);
    return !tooDeep_;
  }

 private:
  void convert(dom::element element, Value& out, std::size_t depth) {
    switch (element.type()) {
      case dom::element_type::ARRAY:
        if (depth >= maxDepth_) {
          tooDeep_ = true;
          return;
        }
        convertArray(element.get_array().value_unsafe(), out, depth + 1);
        return;
      case dom::element_type::OBJECT:
        if (depth >= maxDepth_) {
          tooDeep_ = true;
          return;
        }
        convertObject(element.get_object().value_unsafe(), out, depth + 1);
        return;
      case dom::element_type::STRING:
        out = Value(std::string(element.get_string().value_unsafe()));
        return;
      case dom::element_type::INT64:
        out = Value(element.get_int64().value_unsafe());
        return;
      case dom::element_type::UINT64:
        // Beyond the signed range: a property-list integer cannot hold it.
        out = Value(static_cast<double>(element.get_uint64().value_unsafe()));
        return;
      case dom::element_type::DOUBLE:
        out = Value(element.get_double().value_unsafe());
        return;
      case dom::element_type::BOOL:
        out = Value(element.get_bool().value_unsafe());
        return;
      case dom::element_type::NULL_VALUE:
        out = Value();
        return;
    }
  }

  void convertArray(dom::array array, Value& out, std::size_t depth) {
    Value::Array elements(array.size());
    std::size_t i = 0;
    for (dom::element child : array) {
      // size() saturates for huge arrays; the iteration is the truth.
      if (i == elements.size()) elements.emplace_back();
      convert(child, elements[i++], depth);
    }
    elements.resize(i);
    out = Value(std::move(elements));
  }

  void convertObject(dom::object object, Value& out, std::size_t depth) {
    Dictionary members;
    const std::size_t count = object.size();
    members.reserve(count);
    std::unordered_map<std::string_view, std::size_t> index;
    const bool hashed = count > kLinearDuplicateScanLimit;
    if (hashed) index.reserve(count);
    for (dom::key_value_pair field : object) {
      Value* slot = nullptr;
      if (hashed) {
        auto [it, inserted] = index.try_emplace(field.key, members.size());
        if (!inserted) slot = &(members.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
      } else {
        slot = members.find(field.key);
      }
      if (slot == nullptr) slot = &members.appendNull(field.key);
      // Last value wins, in the position of the first.
      convert(field.value, *slot, depth);
    }
    out = Value(std::move(members));
  }

  std::size_t maxDepth_;
  bool tooDeep_ = false;
};

JSONSyntaxError syntaxError(std::string_view text, std::string reason, std::size_t offset,
                            std::string parserMessage) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return JSONSyntaxError(std::move(reason), offset, line, offset - lineStart + 1,
                         std::move(parserMessage));
}

DecodingError invalidJSON(JSONSyntaxError underlying) {
  return DecodingError::dataCorrupted(
      {{}, "The given data was not valid JSON.", Error(std::move(underlying))});
}

}  // namespace

struct JSONParser::State {
  dom::parser parser;
  std::size_t maxDepth = 0;
};

JSONParser::JSONParser() : state_(std::make_unique<State>()) {}
JSONParser::~JSONParser() = default;
JSONParser::JSONParser(JSONParser&&) noexcept = default;
JSONParser& JSONParser::operator=(JSONParser&&) noexcept = default;

static_assert(JSONParser::kPadding >= simdjson::SIMDJSON_PADDING);

Result<Value> JSONParser::parse(std::string_view text, const JSONReadOptions& options) {
  return parse(text, options, false);
}

Result<Value> JSONParser::parsePadded(std::string_view text, const JSONReadOptions& options) {
  return parse(text, options, true);
}

Result<Value> JSONParser::parse(std::string_view text, const JSONReadOptions& options,
                                bool padded) {
  dom::parser& parser = state_->parser;
  // One level loose; `Converter` checks the exact limit.
  const std::size_t depth = options.maxDepth + 1;
  simdjson::error_code error = simdjson::SUCCESS;
  if (parser.capacity() < text.size() || state_->maxDepth != depth) {
    error = parser.allocate(std::max({text.size(), parser.capacity(), std::size_t{64}}), depth);
    state_->maxDepth = error == simdjson::SUCCESS ? depth : 0;
  }
  if (error == simdjson::SUCCESS) {
    // Unless it is padded, copies the text into the parser's own padded
    // buffer (reused across calls).
    dom::element root;
    error = parser.parse(text.data(), text.size(), !padded).get(root);
    if (error == simdjson::SUCCESS) {
      const bool container =
          root.type() == dom::element_type::ARRAY || root.type() == dom::element_type::OBJECT;
      Value value;
      if ((container || options.fragmentsAllowed) && Converter(options.maxDepth).run(root, value)) {
        return value;
      }
      // A fragment where none is allowed, or too deep: the scanner names the place.
    }
  }

  // Rejected (or a fragment where none is allowed): the scanner finds the
  // place. It also reads integers beyond 64 bits, which the SIMD parser
  // refuses as number errors but which are valid JSON (they become doubles).
  const std::string parserMessage =
      error == simdjson::SUCCESS ? std::string() : simdjson::error_message(error);
  auto scanned = detail::scanJSON(text, options);
  if (auto* failure = std::get_if<detail::JSONScanFailure>(&scanned)) {
    return invalidJSON(syntaxError(text, failure->reason, failure->offset, parserMessage));
  }
  if (error == simdjson::NUMBER_ERROR) {
    return std::move(std::get<Value>(scanned));
  }
  // The two readers disagree (capacity limits, for one): keep the rejection.
  return invalidJSON(syntaxError(text, "Invalid JSON", 0, parserMessage));
}

Result<Value> parseJSON(std::string_view text, const JSONReadOptions& options) {
  JSONParser parser;
  return parser.parse(text, options);
}

}  // namespace nimbrel

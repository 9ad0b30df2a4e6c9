/*
 * Turns a Value tree into JSON text appended to one growing string. Writer::write picks the form
 * by kind, and arrays and dictionaries call it again for their contents. Values of kind string and
 * data, as well as object keys, pass through writeString, so UTF-8 checking and escaping happen in
 * one place. Alongside the text, path_ holds one step for each open container and is read only
 * when a failure needs its coding path. The first failure fills error and unwinds through false
 * results, after which writeJSON returns the error and drops the partial text.
 */
#include "JSON/JSONWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "Coding/Base64.h"
#include "Coding/CodingKey.h"
#include "Coding/EncodingError.h"
#include "Coding/NumberText.h"
#include "Foundation/Hex.h"
#include "Foundation/UTF8.h"

namespace nimbrel {
namespace {

// For each byte: 0 when written as is, else the character after the
// backslash ('u' for a \u00XX escape).
constexpr std::array<char, 256> makeEscapeTable(bool escapeSlash) {
  std::array<char, 256> table{};
  // Order matters: all control characters first get the long form, then those with a short escape
  // are overwritten.
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  if (escapeSlash) table['/'] = '/';
  return table;
}

constexpr auto kEscapes = makeEscapeTable(true);
constexpr auto kEscapesKeepingSlash = makeEscapeTable(false);

class Writer {
 public:
  // The table and escapeSlash_ must agree. mayNeedEscape goes by the flag, and a slash it passed
  // over would never reach the table lookup.
  Writer(std::string& out, const JSONWriteOptions& options)
      : out_(out),
        options_(options),
        escapes_(options.withoutEscapingSlashes ? kEscapesKeepingSlash : kEscapes),
        escapeSlash_(!options.withoutEscapingSlashes) {}

  // A false result means that error is set. The depth serves only to indent pretty-printed text.
  bool write(const Value& value, std::size_t depth) {
    switch (value.kind()) {
      case Value::Kind::null:
        out_ += "null";
        return true;
      case Value::Kind::boolean:
        out_ += *value.boolValue() ? "true" : "false";
        return true;
      case Value::Kind::integer:
        appendJSONNumber(out_, *value.integerValue());
        return true;
      case Value::Kind::real:
        return writeDouble(*value.doubleValue());
      case Value::Kind::string:
        return writeString(*value.stringValue());
      case Value::Kind::data:
        // Base64 text can contain slashes, which are escaped here as in any other string unless
        // the options say otherwise.
        return writeString(base64Encode(*value.dataValue()));
      case Value::Kind::date:
        return writeDouble(value.dateValue()->timeIntervalSinceReferenceDate());
      case Value::Kind::array:
        return writeArray(*value.arrayValue(), depth);
      case Value::Kind::dictionary:
        return writeDictionary(*value.dictionaryValue(), depth);
    }
    return true;
  }

  std::optional<EncodingError> error;

 private:
  // One step of the path to the value being written, for error contexts.
  struct Step {
    const std::string* key;
    std::size_t index;
  };

  // Runs at the point of failure, before any container has popped its step, so path_ still leads
  // to the offending value. A NaN in {"a":[1,NaN]} gets the path key a, index 1.
  bool fail(std::string valueDescription, std::string debugDescription) {
    CodingPath path;
    path.reserve(path_.size());
    for (const Step& step : path_) {
      path.push_back(step.key != nullptr ? CodingKey(*step.key) : CodingKey::index(step.index));
    }
    error = EncodingError::invalidValue(
        std::move(valueDescription), {std::move(path), std::move(debugDescription), std::nullopt});
    return false;
  }

  bool writeDouble(double value) {
    // JSON has no notation for NaN or infinity, so these must be stopped before the number is
    // formatted. Dates come through here too.
    if (std::isnan(value)) return fail("nan", "Unable to encode Double.nan directly in JSON.");
    if (std::isinf(value)) {
      return value < 0 ? fail("-inf", "Unable to encode -Double.infinity directly in JSON.")
                       : fail("inf", "Unable to encode Double.infinity directly in JSON.");
    }
    appendJSONNumber(out_, value);
    return true;
  }

  bool writeString(std::string_view text) {
    // Checked before the opening quote is written, since the loop below copies non-ASCII bytes
    // without looking at them.
    if (!isValidUTF8(text.data(), text.size())) {
      return fail("<invalid UTF-8>", "Unable to encode a string that is not valid UTF-8.");
    }
    out_ += '"';
    // Marks the first byte not yet copied, so plain text is appended in runs. For a"b the quote at
    // i = 1 appends a, moves runStart to 2 and writes the escape; the append after the loop adds
    // b.
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
      // Skip eight bytes at a time while none of them needs an escape.
      if (i + 8 <= text.size()) {
        std::uint64_t word;
        // memcpy because the bytes may not be aligned for a 64-bit read. Byte order is irrelevant,
        // as the test treats all eight alike.
        std::memcpy(&word, text.data() + i, sizeof word);
        if (!mayNeedEscape(word)) {
          i += 8;
          continue;
        }
      }
      // Handles a word with something to escape, or a tail shorter than eight bytes; afterwards
      // the fast path is tried again.
      const std::size_t chunkEnd = std::min(i + 8, text.size());
      for (; i < chunkEnd; ++i) {
        const char escape = escapes_[static_cast<unsigned char>(text[i])];
        if (escape == 0) continue;
        out_.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        out_ += '\\';
        if (escape == 'u') {
          out_ += "u00";
          appendHexByte(out_, static_cast<std::uint8_t>(text[i]));
        } else {
          out_ += escape;
        }
      }
    }
    out_.append(text.data() + runStart, text.size() - runStart);
    out_ += '"';
    return true;
  }

  // Whether any of the eight bytes of `word` is a control character, a quote,
  // a backslash or (when escaped) a slash. Exact: the classic "has a zero
  // byte" tests give no false answers for the word as a whole.
  bool mayNeedEscape(std::uint64_t word) const {
    // Multiplying kOnes by a character repeats it in all eight bytes, and the XOR turns a matching
    // byte into 0. For such a byte, 0 - 1 wraps to 0xFF, and masking with ~0 and 0x80 leaves 0x80.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // Subtracting 0x20 sets the top bit of a smaller byte (0x0A becomes 0xEA). The ~word term
    // drops bytes of 0x80 and up, so non-ASCII text stays on the fast path.
    std::uint64_t found = (word - kOnes * 0x20) & ~word & kHighs;  // a byte below 0x20
    found |= hasZeroByte(word ^ (kOnes * '"'));
    found |= hasZeroByte(word ^ (kOnes * '\\'));
    if (escapeSlash_) found |= hasZeroByte(word ^ (kOnes * '/'));
    return found != 0;
  }

  void newline(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
  }

  bool writeArray(const Value::Array& array, std::size_t depth) {
    if (array.empty()) {
      out_ += "[]";
      return true;
    }
    out_ += '[';
    // One step serves the whole array, with only its index changing. It is popped on success
    // alone, since a failure ends the entire write.
    path_.push_back({nullptr, 0});
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (i > 0) out_ += ',';
      if (options_.prettyPrinted) newline(depth + 1);
      path_.back().index = i;
      if (!write(array[i], depth + 1)) return false;
    }
    path_.pop_back();
    if (options_.prettyPrinted) newline(depth);
    out_ += ']';
    return true;
  }

  bool writeMember(const Dictionary::Entry& entry, bool first, std::size_t depth) {
    if (!first) out_ += ',';
    if (options_.prettyPrinted) newline(depth + 1);
    // Set before the key is written, so that a key with invalid UTF-8 is named in its own error
    // path.
    path_.back().key = &entry.first;
    if (!writeString(entry.first)) return false;
    out_ += options_.prettyPrinted ? " : " : ":";
    return write(entry.second, depth + 1);
  }

  bool writeDictionary(const Dictionary& dictionary, std::size_t depth) {
    if (dictionary.empty()) {
      out_ += "{}";
      return true;
    }
    out_ += '{';
    path_.push_back({nullptr, 0});
    if (options_.sortedKeys) {
      // Sorting pointers avoids copying entries and leaves the dictionary's own order alone; the
      // keys noted in path_ still point into the dictionary.
      std::vector<const Dictionary::Entry*> entries;
      entries.reserve(dictionary.size());
      for (const auto& entry : dictionary) entries.push_back(&entry);
      // Byte-wise, which for UTF-8 is code point order.
      std::sort(entries.begin(), entries.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!writeMember(*entries[i], i == 0, depth)) return false;
      }
    } else {
      bool first = true;
      for (const auto& entry : dictionary) {
        if (!writeMember(entry, first, depth)) return false;
        first = false;
      }
    }
    path_.pop_back();
    if (options_.prettyPrinted) newline(depth);
    out_ += '}';
    return true;
  }

  std::string& out_;
  const JSONWriteOptions& options_;
  const std::array<char, 256>& escapes_;
  bool escapeSlash_;
  std::vector<Step> path_;
};

// A rough size of the compact text, so the output grows once or twice
// instead of doubling its way up (each step a copy into fresh pages).
std::size_t estimatedSize(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::string:
      // Allows one escape per sixteen bytes, plus the two quotes. The total only sizes a reserve,
      // so a wrong guess costs memory or a reallocation, not correctness.
      return value.stringValue()->size() + value.stringValue()->size() / 16 + 2;
    case Value::Kind::data:
      return value.dataValue()->size() / 3 * 4 + 8;
    case Value::Kind::array: {
      std::size_t size = 2;
      for (const Value& element : *value.arrayValue()) size += estimatedSize(element) + 1;
      return size;
    }
    case Value::Kind::dictionary: {
      std::size_t size = 2;
      for (const auto& [key, element] : *value.dictionaryValue()) {
        // The 4 stands for the key's two quotes, the colon and the comma.
        size += key.size() + 4 + estimatedSize(element);
      }
      return size;
    }
    default:
      return 8;
  }
}

}  // namespace

Result<std::string> writeJSON(const Value& value, const JSONWriteOptions& options) {
  std::string out;
  const std::size_t estimate = estimatedSize(value);
  // Pretty text adds indentation that the estimate leaves out.
  out.reserve(options.prettyPrinted ? estimate + estimate / 2 : estimate);
  Writer writer(out, options);
  // Each false from write comes from fail, so error holds a value here.
  if (!writer.write(value, 0)) return *writer.error;
  return out;
}

}  // namespace nimbrel

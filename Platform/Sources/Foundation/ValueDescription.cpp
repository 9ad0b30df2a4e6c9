/*
 * Writes the text form of values by one recursive walk, templated on where the text goes. One sink
 * keeps the whole text; the other keeps only the first bytes for a DescriptionWriter and counts
 * the rest. Once that one is full, the walk stops producing text and adds computed sizes instead,
 * so the size functions must agree byte for byte with the append functions: a change to the format
 * belongs in both. An optional filter can replace the values of dictionary entries on either path.
 */
#include "Foundation/ValueDescription.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "Foundation/Hex.h"

namespace nimbrel {

// Where a description's text goes when only its start is kept: the
// writer's kept bytes and its count of the whole.
class DescriptionSink {
 public:
  // Holds no state of its own. The kept bytes and the count live in the writer, so a new sink for
  // each call carries on where the last one stopped, and the writer must outlive it.
  explicit DescriptionSink(DescriptionWriter& writer) : writer_(writer) {}

  // The count rises even when the character is dropped, as it measures the whole text.
  void put(char c) {
    if (writer_.kept_.size() < writer_.keep_) writer_.kept_ += c;
    ++writer_.size_;
  }
  void put(std::string_view text) {
    if (full()) {
      writer_.size_ += text.size();
      return;
    }
    // With a limit of 10 and 8 bytes kept, "hello" adds "he" to the kept text and 5 to the count.
    const std::size_t room = writer_.keep_ - std::min(writer_.keep_, writer_.kept_.size());
    writer_.kept_.append(text.substr(0, room));
    writer_.size_ += text.size();
  }
  // Whether nothing more is kept: what follows is only counted.
  bool full() const { return writer_.kept_.size() >= writer_.keep_; }
  // Whether the walk may end here.
  bool done() const { return !writer_.countsWhole_ && writer_.size_ > writer_.keep_; }
  // Counts `size` bytes that are not kept.
  void skip(std::size_t size) { writer_.size_ += size; }

 private:
  DescriptionWriter& writer_;
};

namespace {

// The whole text, into a string.
class WholeSink {
 public:
  explicit WholeSink(std::string& out) : out_(out) {}

  void put(char c) { out_ += c; }
  void put(std::string_view text) { out_.append(text); }
  // Constant answers let the compiler drop the counting branches of the templates for this sink.
  static constexpr bool full() { return false; }
  static constexpr bool done() { return false; }
  static void skip(std::size_t) {}

 private:
  std::string& out_;
};

// The bytes a quoted text writes as an escape.
constexpr std::array<bool, 256> kEscaped = [] {
  // Built at compile time. Bytes from 0x80 up stay false, so multi-byte UTF-8 characters pass
  // through unescaped.
  std::array<bool, 256> escaped{};
  for (std::size_t byte = 0; byte < 0x20; ++byte) escaped[byte] = true;
  escaped['"'] = escaped['\\'] = escaped[0x7F] = true;
  return escaped;
}();

bool needsEscape(unsigned char byte) { return kEscaped[byte]; }

// The width of the escape written for `byte` (needsEscape).
std::size_t escapeWidth(unsigned char byte) {
  // Has to match the escapes appendQuoted() writes: a new short form there needs its case here.
  switch (byte) {
    case '"':
    case '\\':
    case '\n':
    case '\r':
    case '\t':
    case '\0':
      return 2;
    default:
      return byte >= 0x10 ? 6 : 5;  // \u{x} or \u{xx}
  }
}

// The size of `text` quoted, without writing it.
std::size_t quotedSize(std::string_view text) {
  bool escapes = false;
  // Most of the work ends after this pass: without escapes the size is the text plus its two
  // quotes.
  for (const char c : text) escapes |= kEscaped[static_cast<unsigned char>(c)];
  if (!escapes) return text.size() + 2;
  std::size_t size = 2;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // For a"b the sum is 2 for the quotes, 1 for a, 2 for the escaped quote and 1 for b: 6.
    size += needsEscape(byte) ? escapeWidth(byte) : 1;
  }
  return size;
}

// The count of decimal digits of `value`, with its sign.
std::size_t integerSize(std::int64_t value) {
  std::size_t size = value < 0 ? 2 : 1;
  // Negated as unsigned, because the smallest 64-bit integer has no positive counterpart and
  // negating it signed would overflow. For -120 the size starts at 2 (sign and one digit) and two
  // divisions bring it to 4.
  std::uint64_t rest =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  while (rest >= 10) {
    rest /= 10;
    ++size;
  }
  return size;
}

// The size of the description of `value`, without writing it: how the
// bytes past the kept ones are counted.
std::size_t descriptionSize(const Value& value, bool quoteStrings, const DescriptionFilter* filter,
                            std::size_t depth) {
  // Each case gives the length of what the same case of appendDescription() writes.
  switch (value.kind()) {
    case Value::Kind::null:
      return 6;  // <null>
    case Value::Kind::boolean:
      return *value.boolValue() ? 4 : 5;
    case Value::Kind::integer:
      return integerSize(*value.integerValue());
    case Value::Kind::real:
      return doubleDescription(*value.doubleValue()).size();
    case Value::Kind::string:
      return quoteStrings ? quotedSize(*value.stringValue()) : value.stringValue()->size();
    case Value::Kind::data:
      return integerSize(static_cast<std::int64_t>(value.dataValue()->size())) + 6;  // " bytes"
    case Value::Kind::date:
      return value.dateValue()->description().size();
    case Value::Kind::array: {
      const Value::Array& array = *value.arrayValue();
      // Two brackets and n - 1 separators of two bytes make 2n. [1, "a"] is 4 + 1 + 3 = 8; an
      // empty array still has its brackets.
      std::size_t size = array.empty() ? 2 : 2 * array.size();  // brackets and ", "
      for (const Value& element : array) size += descriptionSize(element, true, filter, depth + 1);
      return size;
    }
    case Value::Kind::dictionary: {
      const Dictionary& dictionary = *value.dictionaryValue();
      if (dictionary.empty()) return 3;          // [:]
      // Two brackets, n - 1 separators and n colons with a space make 4n. ["count": 3] is 4 + 7 +
      // 1 = 12.
      std::size_t size = 4 * dictionary.size();  // brackets, ", " and ": "
      for (const auto& [key, element] : dictionary) {
        size += quotedSize(key);
        if (filter != nullptr) {
          if (const std::optional<Value> shown = filter->shownValue(key, element, depth)) {
            // The replacement is measured without the filter, just as it is written without it.
            size += descriptionSize(*shown, true, nullptr, depth + 1);
            continue;
          }
        }
        size += descriptionSize(element, true, filter, depth + 1);
      }
      return size;
    }
  }
  return 0;
}

// Copies unescaped stretches in one piece and breaks them only at bytes that need an escape. When
// the sink is already full, only the quoted size is added.
template <class Sink>
void appendQuoted(Sink& out, std::string_view text) {
  if (out.full()) {
    out.skip(quotedSize(text));
    return;
  }
  out.put('"');
  std::size_t run = 0;  // start of the characters not yet written
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (!needsEscape(byte)) continue;
    out.put(text.substr(run, at - run));
    // The next stretch starts after the escaped byte, which is written below in its own form.
    run = at + 1;
    switch (byte) {
      case '"':
        out.put("\\\"");
        break;
      case '\\':
        out.put("\\\\");
        break;
      case '\n':
        out.put("\\n");
        break;
      case '\r':
        out.put("\\r");
        break;
      case '\t':
        out.put("\\t");
        break;
      case '\0':
        out.put("\\0");
        break;
      default:
        // Other control characters as \u{x}, so none reaches a log raw.
        out.put("\\u{");
        if (byte >= 0x10) out.put(hexDigit(byte >> 4));
        out.put(hexDigit(byte));
        out.put('}');
    }
  }
  // The stretch after the last escape, or the whole text when there was none.
  out.put(text.substr(run));
  out.put('"');
}

// Declared ahead because arrays and dictionaries call it for their elements while it calls them
// for collections.
template <class Sink>
void appendDescription(Sink& out, const Value& value, bool quoteStrings,
                       const DescriptionFilter* filter, std::size_t depth);

template <class Sink>
void appendArrayDescription(Sink& out, const Value::Array& array, const DescriptionFilter* filter,
                            std::size_t depth) {
  out.put('[');
  bool first = true;
  for (const Value& element : array) {
    // Ends the walk without the closing bracket once the count has passed the limit and the writer
    // does not need the full size. A count equal to the limit does not stop it, since the text
    // might end exactly there.
    if (out.done()) return;
    if (!first) out.put(", ");
    first = false;
    appendDescription(out, element, true, filter, depth + 1);
  }
  out.put(']');
}

template <class Sink>
void appendDictionaryDescription(Sink& out, const Dictionary& dictionary,
                                 const DescriptionFilter* filter, std::size_t depth) {
  if (dictionary.empty()) {
    // The colon tells an empty dictionary from an empty array, "[]".
    out.put("[:]");
    return;
  }
  out.put('[');
  bool first = true;
  for (const auto& [key, element] : dictionary) {
    if (out.done()) return;
    if (!first) out.put(", ");
    first = false;
    appendQuoted(out, key);
    out.put(": ");
    if (filter != nullptr) {
      // The filter sees the key, the value and the depth of this dictionary, 0 for an outermost
      // one. If it returns nothing, the element is written as it is and the filter still applies
      // to dictionaries inside it.
      if (const std::optional<Value> shown = filter->shownValue(key, element, depth)) {
        // A null filter here means the replacement is final: dictionaries within it are not
        // filtered again.
        appendDescription(out, *shown, true, nullptr, depth + 1);
        continue;
      }
    }
    appendDescription(out, element, true, filter, depth + 1);
  }
  out.put(']');
}

template <class Sink>
void appendDescription(Sink& out, const Value& value, bool quoteStrings,
                       const DescriptionFilter* filter, std::size_t depth) {
  // Checked for every value, so the elements that follow the limit are measured rather than
  // formatted. A value that crosses the limit midway is cut by the sink.
  if (out.full()) {
    out.skip(descriptionSize(value, quoteStrings, filter, depth));
    return;
  }
  switch (value.kind()) {
    case Value::Kind::null:
      out.put("<null>");
      return;
    case Value::Kind::boolean:
      out.put(*value.boolValue() ? "true" : "false");
      return;
    case Value::Kind::integer:
      out.put(std::to_string(*value.integerValue()));
      return;
    case Value::Kind::real:
      out.put(doubleDescription(*value.doubleValue()));
      return;
    case Value::Kind::string:
      if (quoteStrings) {
        appendQuoted(out, *value.stringValue());
      } else {
        out.put(*value.stringValue());
      }
      return;
    case Value::Kind::data:
      out.put(std::to_string(value.dataValue()->size()) + " bytes");
      return;
    case Value::Kind::date:
      out.put(value.dateValue()->description());
      return;
    case Value::Kind::array:
      appendArrayDescription(out, *value.arrayValue(), filter, depth);
      return;
    case Value::Kind::dictionary:
      appendDictionaryDescription(out, *value.dictionaryValue(), filter, depth);
      return;
  }
}

}  // namespace

std::string arrayDescription(const Value::Array& array) {
  std::string text;
  WholeSink out(text);
  appendArrayDescription(out, array, nullptr, 0);
  return text;
}

std::string Dictionary::description() const {
  std::string text;
  WholeSink out(text);
  appendDictionaryDescription(out, *this, nullptr, 0);
  return text;
}

std::string Value::description() const {
  std::string text;
  WholeSink out(text);
  // The unquoted form reaches only a string at the top; collections ask for quotes on their
  // elements.
  nimbrel::appendDescription(out, *this, false, nullptr, 0);
  return text;
}

std::string Value::debugDescription() const {
  std::string text;
  WholeSink out(text);
  nimbrel::appendDescription(out, *this, true, nullptr, 0);
  return text;
}

// Needs no check for an early end, since text past the limit costs only an addition.
void DescriptionWriter::append(std::string_view text) { DescriptionSink(*this).put(text); }

void DescriptionWriter::appendDescription(const Value& value, const DescriptionFilter* filter) {
  DescriptionSink out(*this);
  // The namespace is spelled out because the member of the same name hides the free function.
  // Nothing is walked when earlier text has already settled that the limit is passed.
  if (!out.done()) nimbrel::appendDescription(out, value, false, filter, 0);
}

void DescriptionWriter::appendDescription(const Dictionary& dictionary,
                                          const DescriptionFilter* filter) {
  DescriptionSink out(*this);
  if (!out.done()) appendDictionaryDescription(out, dictionary, filter, 0);
}

void DescriptionWriter::appendDescription(const Value::Array& array,
                                          const DescriptionFilter* filter) {
  DescriptionSink out(*this);
  // Starts at depth 0 like the other overloads, so a dictionary directly inside the array is shown
  // to the filter at depth 1.
  if (!out.done()) appendArrayDescription(out, array, filter, 0);
}

}  // namespace nimbrel

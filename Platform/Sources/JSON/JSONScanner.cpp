/*
 * Walks JSON text front to back with a single cursor, p_, and builds the matching Value tree or
 * stops at the first error and reports its byte offset. The method for each kind of value starts
 * with the cursor on that value's first byte and, on success, leaves it just past the last one, so
 * the caller decides what may follow. Arrays and objects call back into parseValue for their
 * contents, passing the nesting depth along. A failing method records the reason in failure_ and
 * returns false, which its callers hand straight up to run.
 */
#include "JSON/JSONScanner.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "Foundation/Hex.h"

namespace nimbrel::detail {
namespace {

// Holds pointers into the text and a reference to the options, so both must outlive it. An
// instance serves one text: run resets neither the cursor nor failure_.
class Scanner {
 public:
  Scanner(std::string_view text, const JSONReadOptions& options)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), options_(options) {}

  std::variant<Value, JSONScanFailure> run() {
    skipWhitespace();
    // Has to come before *p_ is read below. Text that is empty or all whitespace fails here, with
    // the text's length as the offset.
    if (p_ == end_) return fail("Unexpected end of file");
    if (!options_.fragmentsAllowed && *p_ != '[' && *p_ != '{') {
      return fail(
          "JSON text did not start with array or object and option to allow fragments not set");
    }
    Value root;
    // Each false from parseValue has passed through failAt, so failure_ is set when it is
    // dereferenced here.
    if (!parseValue(root, 0)) return std::move(*failure_);
    skipWhitespace();
    if (p_ != end_) return fail("Garbage at end");
    return root;
  }

 private:
  JSONScanFailure fail(std::string reason) {
    return JSONScanFailure{std::move(reason), static_cast<std::size_t>(p_ - begin_)};
  }
  // Returns false so that a caller can record the failure and leave in one statement. The place
  // may lie before the cursor: an unterminated string is reported at its opening quote, not at the
  // end of the text.
  bool failAt(const char* where, std::string reason) {
    if (!failure_) {
      failure_ = JSONScanFailure{std::move(reason), static_cast<std::size_t>(where - begin_)};
    }
    return false;
  }
  bool failHere(std::string reason) { return failAt(p_, std::move(reason)); }

  std::string unexpected() const {
    if (p_ == end_) return "Unexpected end of file";
    const auto c = static_cast<unsigned char>(*p_);
    char text[48];
    // Only printable ASCII is quoted as a character; a control byte or a byte of 0x80 and up is
    // shown in hex, which keeps the message itself plain ASCII.
    if (c >= 0x20 && c < 0x7f) {
      std::snprintf(text, sizeof text, "Unexpected character '%c'", c);
    } else {
      std::snprintf(text, sizeof text, "Unexpected byte 0x%02X", c);
    }
    return text;
  }

  void skipWhitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool parseValue(Value& out, std::size_t depth) {
    skipWhitespace();
    if (p_ == end_) return failHere("Unexpected end of file");
    switch (*p_) {
      case '{':
      case '[':
        // depth counts the containers already open, and the test runs before another is entered.
        // With maxDepth 2, "[[1]]" passes (0 + 1, then 1 + 1), while "[[[" fails at the third
        // bracket because 2 + 1 > 2.
        if (depth + 1 > options_.maxDepth) {
          return failHere("Too many nested arrays or dictionaries");
        }
        return *p_ == '{' ? parseObject(out, depth + 1) : parseArray(out, depth + 1);
      case '"': {
        std::string text;
        if (!parseString(text)) return false;
        out = Value(std::move(text));
        return true;
      }
      case 't':
        return parseLiteral("true", Value(true), out);
      case 'f':
        return parseLiteral("false", Value(false), out);
      case 'n':
        return parseLiteral("null", Value(), out);
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parseNumber(out);
        return failHere(unexpected());
    }
  }

  bool parseLiteral(std::string_view word, Value value, Value& out) {
    // The length is compared first so that the view cannot reach past end_. The byte after the
    // word is left to the caller: "truex" yields true here, and the x is then rejected as garbage
    // at the top level or as a missing separator inside a container.
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word) {
      // Point at the first byte that differs.
      const char* q = p_;
      // For "trye" the loop stops at the y, two bytes into the word; for "tr" it stops at end_,
      // which unexpected reports as the end of the file.
      for (char expected : word) {
        if (q == end_ || *q != expected) break;
        ++q;
      }
      p_ = q;
      return failHere(unexpected());
    }
    p_ += word.size();
    out = std::move(value);
    return true;
  }

  bool parseArray(Value& out, std::size_t depth) {
    ++p_;  // '['
    Value::Array elements;
    skipWhitespace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      out = Value(std::move(elements));
      return true;
    }
    while (true) {
      // The element is parsed directly into its slot. The reference stays valid during the nested
      // call, because a nested array fills its own vector and not this one.
      elements.emplace_back();
      if (!parseValue(elements.back(), depth)) return false;
      skipWhitespace();
      // A comma leads straight back to parseValue, so the bracket in "[1,]" is an unexpected
      // character and does not close the array.
      if (p_ != end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ != end_ && *p_ == ']') {
        ++p_;
        out = Value(std::move(elements));
        return true;
      }
      return failHere(p_ == end_ ? "Unexpected end of file"
                                 : unexpected() + ", expected ',' or ']'");
    }
  }

  bool parseObject(Value& out, std::size_t depth) {
    ++p_;  // '{'
    Dictionary members;
    skipWhitespace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      out = Value(std::move(members));
      return true;
    }
    while (true) {
      skipWhitespace();
      // Runs after a comma as well as after the opening brace, so the closing brace in {"a":1,} is
      // reported where a key was expected.
      if (p_ == end_ || *p_ != '"') {
        return failHere(p_ == end_ ? "Unexpected end of file" : unexpected() + ", expected a key");
      }
      std::string key;
      if (!parseString(key)) return false;
      skipWhitespace();
      if (p_ == end_ || *p_ != ':') {
        return failHere(p_ == end_ ? "Unexpected end of file" : unexpected() + ", expected ':'");
      }
      ++p_;
      Value value;
      if (!parseValue(value, depth)) return false;
      members.set(std::move(key), std::move(value));
      skipWhitespace();
      if (p_ != end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ != end_ && *p_ == '}') {
        ++p_;
        out = Value(std::move(members));
        return true;
      }
      return failHere(p_ == end_ ? "Unexpected end of file"
                                 : unexpected() + ", expected ',' or '}'");
    }
  }

  // Reads the four hex digits after "\u" at p_ (which points at the backslash).
  std::optional<std::uint32_t> readUnicodeEscape() {
    // Six bytes cover the backslash, the u and four digits, which keeps p_[2] to p_[5] inside the
    // text. The cursor stays put; parseString moves it after judging the code.
    if (end_ - p_ < 6) return std::nullopt;
    std::uint32_t code = 0;
    for (int i = 2; i < 6; ++i) {
      const int digit = hexDigitValue(p_[i]);
      if (digit < 0) return std::nullopt;
      code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    return code;
  }

  // The lead byte carries the top bits and each later byte six more. For 0xE9 the two-byte branch
  // gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. The code must not be a surrogate, which
  // parseString rules out before calling.
  static void appendUTF8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Length of the well-formed UTF-8 sequence at p_ (Unicode table 3-7), or 0.
  std::size_t utf8SequenceLength() const {
    // Bytes past the end read as 0, which no continuation range accepts, so a sequence cut short
    // by the end of the text counts as malformed.
    const auto byte = [&](std::ptrdiff_t i) {
      return i < end_ - p_ ? static_cast<unsigned char>(p_[i]) : 0u;
    };
    const unsigned lead = byte(0);
    const auto continuation = [](unsigned b, unsigned low, unsigned high) {
      return b >= low && b <= high;
    };
    // Starts at 0xC2 because 0xC0 and 0xC1 could only spell ASCII in an overlong form.
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(byte(1), 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
      // Two leads narrow the second byte: after 0xE0 anything below 0xA0 would be overlong, and
      // after 0xED anything above 0x9F would encode a surrogate (ED A0 80 would be U+D800).
      const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned high = lead == 0xED ? 0x9F : 0xBF;
      return continuation(byte(1), low, high) && continuation(byte(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
      // After 0xF0 a second byte below 0x90 would be overlong, and after 0xF4 one above 0x8F would
      // go beyond U+10FFFF.
      const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
      return continuation(byte(1), low, high) && continuation(byte(2), 0x80, 0xBF) &&
                     continuation(byte(3), 0x80, 0xBF)
                 ? 4
                 : 0;
    }
    return 0;
  }

  // Decodes both string values and object keys, appending to out, which holds partial text after a
  // failure.
  bool parseString(std::string& out) {
    const char* opening = p_;
    ++p_;  // '"'
    while (true) {
      if (p_ == end_) return failAt(opening, "Unterminated string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return failHere("Unescaped control character in string");
      if (c >= 0x80) {
        const std::size_t length = utf8SequenceLength();
        if (length == 0) return failHere("Invalid UTF-8 in string");
        out.append(p_, length);
        p_ += length;
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        ++p_;
        continue;
      }
      // The switch reads p_[1], so a backslash that is the last byte has to be caught first.
      if (end_ - p_ < 2) return failAt(opening, "Unterminated string");
      switch (p_[1]) {
        case '"':
        case '\\':
        case '/':
          out += p_[1];
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto code = readUnicodeEscape();
          if (!code) return failHere("Invalid \\u escape");
          // The branch below consumes the low half of a pair itself, so a low surrogate met here
          // has no partner.
          if (*code >= 0xDC00 && *code <= 0xDFFF) {
            return failHere("Unpaired low surrogate in \\u escape");
          }
          if (*code >= 0xD800 && *code <= 0xDBFF) {
            const char* high = p_;
            // Moves onto the second escape, where readUnicodeEscape expects the cursor; high keeps
            // the first one's place for the error.
            p_ += 6;
            std::optional<std::uint32_t> low;
            if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') low = readUnicodeEscape();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
              return failAt(high, "Unpaired high surrogate in \\u escape");
            }
            appendUTF8(out, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
          } else {
            appendUTF8(out, *code);
          }
          // Passes the last escape read, which is the low half for a pair. The continue then
          // avoids the two-byte step that serves the short escapes.
          p_ += 6;
          continue;
        }
        default:
          return failHere("Invalid escape sequence");
      }
      p_ += 2;
    }
  }

  // Checks the grammar by hand before converting, because from_chars also takes forms that JSON
  // forbids, such as "007" or "1.".
  bool parseNumber(Value& out) {
    const char* start = p_;
    const auto isDigit = [&](const char* q) { return q != end_ && *q >= '0' && *q <= '9'; };
    if (*p_ == '-') ++p_;
    if (!isDigit(p_)) return failHere(p_ == end_ ? "Unexpected end of file" : "Invalid number");
    if (*p_ == '0') {
      ++p_;
      if (isDigit(p_)) return failHere("Invalid number: leading zero");
    } else {
      while (isDigit(p_)) ++p_;
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (!isDigit(p_)) return failHere("Invalid number: no digit after the decimal point");
      while (isDigit(p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!isDigit(p_)) return failHere("Invalid number: no digit in the exponent");
      while (isDigit(p_)) ++p_;
    }
    if (integral) {
      std::int64_t integer = 0;
      // 9223372036854775808 is one too large for the type, so ec is set and the same digits are
      // read again below as a double.
      auto [ptr, ec] = std::from_chars(start, p_, integer);
      if (ec == std::errc() && ptr == p_) {
        out = Value(integer);
        return true;
      }
    }
    double real = 0;
    auto [ptr, ec] = std::from_chars(start, p_, real);
    // from_chars gives this error for numbers too large and too small alike and leaves real
    // untouched. So 1e400 is refused, while 1e-400 becomes a zero that keeps the sign of the text.
    if (ec == std::errc::result_out_of_range) {
      if (overflows(start, p_)) return failAt(start, "Number is not representable as a double");
      real = *start == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != p_) {
      return failAt(start, "Invalid number");
    }
    out = Value(real);
    return true;
  }

  // Whether an out-of-range number is too large (rather than too small): the
  // decimal exponent of its first significant digit, written exponent
  // included, is positive.
  static bool overflows(const char* start, const char* end) {
    // Positions count digits only, without the point. In 0.001e400 the point is at 1 and the first
    // nonzero digit at 3, giving 1 - 3 - 1 + 400 = 397, too large; 1e-400 gives 1 - 0 - 1 - 400 =
    // -400, too small.
    std::int64_t digitIndex = 0, pointPosition = -1, firstSignificant = -1;
    const char* q = start;
    if (*q == '-') ++q;
    for (; q != end && *q != 'e' && *q != 'E'; ++q) {
      if (*q == '.') {
        pointPosition = digitIndex;
        continue;
      }
      if (firstSignificant < 0 && *q != '0') firstSignificant = digitIndex;
      ++digitIndex;
    }
    if (firstSignificant < 0) return false;
    if (pointPosition < 0) pointPosition = digitIndex;
    std::int64_t exponent = 0;
    if (q != end) {
      ++q;
      bool negative = false;
      // Reading *q without an end test relies on parseNumber having already found a digit in the
      // exponent.
      if (*q == '+' || *q == '-') negative = *q++ == '-';
      for (; q != end; ++q) {
        // Stops growing at seven digits, so an exponent of any length cannot overflow the counter.
        if (exponent < 1000000) exponent = exponent * 10 + (*q - '0');
      }
      if (negative) exponent = -exponent;
    }
    // The sign alone is enough, since the caller asks only about numbers already known to be out
    // of range.
    return pointPosition - firstSignificant - 1 + exponent > 0;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  const JSONReadOptions& options_;
  std::optional<JSONScanFailure> failure_;
};

}  // namespace

std::variant<Value, JSONScanFailure> scanJSON(std::string_view text,
                                              const JSONReadOptions& options) {
  return Scanner(text, options).run();
}

}  // namespace nimbrel::detail

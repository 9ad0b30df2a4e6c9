/*
 * Renders a value as indented property-list text by walking it recursively and appending to one
 * output string. A scalar adds its text at the current position, while an array or dictionary adds
 * its own lines and passes each child a level one deeper. Strings, dictionary keys and dates share
 * one quoting routine, so they are all escaped alike. Nothing is kept between calls.
 */
#include "Defaults/PropertyListText.h"

#include <cstdio>

#include "Defaults/ValueCoercion.h"
#include "Foundation/Hex.h"

namespace nimbrel {
namespace {

constexpr int kIndentWidth = 4;
// Longer data shows its first and last bytes only.
constexpr std::size_t kDataShownInFull = 24;

std::string indent(int level) {
  return std::string(static_cast<std::size_t>(level * kIndentWidth), ' ');
}

// Tests bytes, not characters, so any non-ASCII UTF-8 text is quoted, and so is a string such as
// "-5" because of its minus sign.
bool needsQuotes(const std::string& text) {
  if (text.empty()) return true;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '$' || c == '.' || c == '/' || c == '_';
    if (!plain) return true;
  }
  return false;
}

void appendString(std::string& out, const std::string& text) {
  if (!needsQuotes(text)) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // The cast matters where char is signed: bytes from 0x80 up would be negative, pass the
        // test and be escaped, whereas now UTF-8 sequences are copied unchanged. An escape such as
        // \U001b takes six characters plus the terminator, which fits the buffer.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\U%04x", static_cast<unsigned char>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void appendHex(std::string& out, const Data& bytes, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) appendHexByte(out, bytes[i]);
}

void appendData(std::string& out, const Data& bytes) {
  out += "{length = " + std::to_string(bytes.size()) + ", bytes = 0x";
  if (bytes.size() <= kDataShownInFull) {
    appendHex(out, bytes, 0, bytes.size());
  } else {
    // This branch has at least 25 bytes, so the first 16 and last 8 never overlap; with exactly
    // 25, only the byte at index 16 is left out.
    appendHex(out, bytes, 0, 16);
    out += " ... ";
    appendHex(out, bytes, bytes.size() - 8, bytes.size());
  }
  out += '}';
}

void append(std::string& out, const Value& value, int level) {
  switch (value.kind()) {
    case Value::Kind::null:
      out += "<null>";
      return;
    case Value::Kind::boolean:
      out += *value.boolValue() ? '1' : '0';
      return;
    case Value::Kind::integer:
      out += std::to_string(*value.integerValue());
      return;
    case Value::Kind::real:
      out += numberText(*value.doubleValue());
      return;
    case Value::Kind::string:
      appendString(out, *value.stringValue());
      return;
    case Value::Kind::data:
      appendData(out, *value.dataValue());
      return;
    case Value::Kind::date:
      // The spaces and colons in a date's text make appendString quote it.
      appendString(out, value.dateValue()->description());
      return;
    case Value::Kind::array: {
      // A collection's first line carries its own indentation, also after
      // "key = " or an array's item indentation.
      out += indent(level) + "(\n";
      const auto& items = *value.arrayValue();
      for (std::size_t i = 0; i < items.size(); ++i) {
        // A nested collection adds its own indentation to this one: inside a top-level array, an
        // inner "(" follows 4 + 4 spaces, but its ")" only 4.
        out += indent(level + 1);
        append(out, items[i], level + 1);
        out += i + 1 < items.size() ? ",\n" : "\n";
      }
      out += indent(level) + ")";
      return;
    }
    case Value::Kind::dictionary: {
      out += indent(level) + "{\n";
      for (const auto& [key, item] : *value.dictionaryValue()) {
        out += indent(level + 1);
        appendString(out, key);
        out += " = ";
        append(out, item, level + 1);
        out += ";\n";
      }
      out += indent(level) + "}";
      return;
    }
  }
}

}  // namespace

std::string propertyListText(const Value& value) {
  std::string out;
  append(out, value, 0);
  return out;
}

std::string defaultsValueText(const Value& value) {
  if (const std::string* text = value.stringValue()) return *text;
  return propertyListText(value);
}

}  // namespace nimbrel

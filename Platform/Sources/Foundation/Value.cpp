#include "Foundation/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "Foundation/Hex.h"

namespace nimbrel {

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  for (const auto& entry : entries) set(entry.first, entry.second);
}

const Value* Dictionary::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

Value* Dictionary::find(std::string_view key) {
  for (auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void Dictionary::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

void Dictionary::appendUnchecked(std::string key, Value value) {
  entries_.emplace_back(std::move(key), std::move(value));
}

bool Dictionary::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

bool Dictionary::operator==(const Dictionary& other) const { return entries_ == other.entries_; }

std::optional<bool> Value::boolValue() const {
  if (const bool* value = std::get_if<bool>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<std::int64_t> Value::integerValue() const {
  if (const auto* value = std::get_if<std::int64_t>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<double> Value::doubleValue() const {
  if (const auto* value = std::get_if<double>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<double> Value::numberValue() const {
  if (const auto* value = std::get_if<double>(&storage_)) return *value;
  if (const auto* value = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*value);
  return std::nullopt;
}

std::optional<Date> Value::dateValue() const {
  if (const auto* value = std::get_if<Date>(&storage_)) return *value;
  return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
  const Dictionary* dictionary = dictionaryValue();
  return dictionary != nullptr ? dictionary->find(key) : nullptr;
}

std::string_view Value::kindName(Kind kind) {
  switch (kind) {
    case Kind::null:
      return "Null";
    case Kind::boolean:
      return "Bool";
    case Kind::integer:
      return "Int";
    case Kind::real:
      return "Double";
    case Kind::string:
      return "String";
    case Kind::data:
      return "Data";
    case Kind::date:
      return "Date";
    case Kind::array:
      return "Array<Any>";
    case Kind::dictionary:
      return "Dictionary<String, Any>";
  }
  return "Any";
}

std::string doubleDescription(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form, then laid out by magnitude.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string scientific(buffer, end);
  const auto ePos = scientific.find('e');
  const int exponent = std::stoi(scientific.substr(ePos + 1));
  const double magnitude = std::fabs(value);

  if (magnitude < 1e-4 || magnitude >= 1e16) {
    std::string mantissa = scientific.substr(0, ePos);
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    return mantissa + exponentText;
  }
  auto [fixedEnd, fixedEc] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string fixed(buffer, fixedEnd);
  if (fixed.find('.') == std::string::npos) fixed += ".0";
  return fixed;
}

namespace {

void appendQuoted(std::string& out, const std::string& text) {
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
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // Other control characters as \u{x}, so none reaches a log raw.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          const auto byte = static_cast<unsigned char>(c);
          out += "\\u{";
          if (byte >= 0x10) out += hexDigit(byte >> 4);
          out += hexDigit(byte);
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void appendDescription(std::string& out, const Value& value, bool quoteStrings);
void appendDictionaryDescription(std::string& out, const Dictionary& dictionary);

void appendArrayDescription(std::string& out, const Value::Array& array) {
  out += '[';
  bool first = true;
  for (const Value& element : array) {
    if (!first) out += ", ";
    first = false;
    appendDescription(out, element, true);
  }
  out += ']';
}

void appendDescription(std::string& out, const Value& value, bool quoteStrings) {
  switch (value.kind()) {
    case Value::Kind::null:
      out += "<null>";
      return;
    case Value::Kind::boolean:
      out += *value.boolValue() ? "true" : "false";
      return;
    case Value::Kind::integer:
      out += std::to_string(*value.integerValue());
      return;
    case Value::Kind::real:
      out += doubleDescription(*value.doubleValue());
      return;
    case Value::Kind::string:
      if (quoteStrings) {
        appendQuoted(out, *value.stringValue());
      } else {
        out += *value.stringValue();
      }
      return;
    case Value::Kind::data:
      out += std::to_string(value.dataValue()->size()) + " bytes";
      return;
    case Value::Kind::date:
      out += value.dateValue()->description();
      return;
    case Value::Kind::array:
      appendArrayDescription(out, *value.arrayValue());
      return;
    case Value::Kind::dictionary:
      appendDictionaryDescription(out, *value.dictionaryValue());
      return;
  }
}

void appendDictionaryDescription(std::string& out, const Dictionary& dictionary) {
  if (dictionary.empty()) {
    out += "[:]";
    return;
  }
  out += '[';
  bool first = true;
  for (const auto& [key, element] : dictionary) {
    if (!first) out += ", ";
    first = false;
    appendQuoted(out, key);
    out += ": ";
    appendDescription(out, element, true);
  }
  out += ']';
}

}  // namespace

std::string arrayDescription(const Value::Array& array) {
  std::string out;
  appendArrayDescription(out, array);
  return out;
}

std::string Dictionary::description() const {
  std::string out;
  appendDictionaryDescription(out, *this);
  return out;
}

std::string Value::description() const {
  std::string out;
  appendDescription(out, *this, false);
  return out;
}

std::string Value::debugDescription() const {
  std::string out;
  appendDescription(out, *this, true);
  return out;
}

}  // namespace nimbrel

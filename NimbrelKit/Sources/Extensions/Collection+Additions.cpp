/*
 * Wraps an array or dictionary in a Value and writes it as indented JSON. Both overloads go
 * through one helper, which turns a failed write into a printed line and an empty object.
 */
#include <cstdio>

#include "Extensions/Collection+Additions.h"
#include "JSON/JSONWriter.h"

namespace nimbrel {
namespace {

std::string prettyJSON(const Value& value) {
  JSONWriteOptions options;
  options.prettyPrinted = true;
  // The text is for people: "/" needs no escape.
  options.withoutEscapingSlashes = true;
  auto text = writeJSON(value, options);
  if (!text.ok()) {
    std::string line = "json serialization error: ";
    line += text.error().description();
    line += '\n';
    // Written by length, so a null byte in the description would not cut the line short.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return "{}";
  }
  return *std::move(text);
}

}  // namespace

std::string prettyJSONString(const Value::Array& array) { return prettyJSON(Value(array)); }

std::string prettyJSONString(const Dictionary& dictionary) { return prettyJSON(Value(dictionary)); }

}  // namespace nimbrel

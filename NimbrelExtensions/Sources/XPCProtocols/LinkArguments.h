#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "Link/LinkExportedObject.h"

namespace nimbrel {

// The parameters of an outgoing message, each moved in: a braced list
// would copy every value (a list's items, a package's bytes) on the way.
template <class... Values>
Value::Array linkParams(Values&&... values) {
  Value::Array params;
  params.reserve(sizeof...(values));
  (params.push_back(Value(std::forward<Values>(values))), ...);
  return params;
}

// Reads the parameters of one incoming operation with arity and kind checks.
// Each failure is a LinkError (badArguments, wrongMessageKind) that names
// the operation and the parameter, for the link's error record.
class LinkArguments {
 public:
  LinkArguments(std::string_view method, Value::Array& params) : method_(method), params_(params) {}

  // Exactly `count` parameters (absent optionals travel as nil, so the count
  // never varies).
  Result<void> expectCount(std::size_t count) const;
  // The operation has a reply exactly when `expectsReply`: a request for an
  // operation with a reply callback, a notification otherwise.
  Result<void> expectKind(const LinkReply& reply, bool expectsReply) const;

  Result<std::string> string(std::size_t index, std::string_view name);
  Result<std::optional<std::string>> optionalString(std::size_t index, std::string_view name);
  Result<Data> data(std::size_t index, std::string_view name);
  Result<Dictionary> dictionary(std::size_t index, std::string_view name);
  // Any value; nil reads as absent.
  std::optional<Value> optionalObject(std::size_t index);

 private:
  Error mismatch(std::size_t index, std::string_view name, std::string_view expected) const;

  std::string_view method_;
  Value::Array& params_;
};

// The wire form of an optional parameter: nil when absent.
inline Value wireValue(std::optional<Value> value) { return value ? std::move(*value) : Value(); }
inline Value wireValue(std::optional<std::string> value) {
  return value ? Value(std::move(*value)) : Value();
}

// The link error for a reply whose arguments do not fit the operation.
Error badReply(std::string_view method, std::string_view expected, const Value::Array& arguments);

}  // namespace nimbrel

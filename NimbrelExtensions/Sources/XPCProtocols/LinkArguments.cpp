/*
 * Turns the loosely typed parameter array of one message into typed values, or into an error that
 * says what was expected and what came. The count has to be checked first, because the readers
 * index the array without a bounds check. Readers move values out of the caller's array, so each
 * position is meant to be read once. The same error code serves replies of the wrong shape.
 */
#include "XPCProtocols/LinkArguments.h"

#include <string>

#include "Link/LinkError.h"

namespace nimbrel {
namespace {

std::string kindOf(const Value& value) { return std::string(Value::kindName(value.kind())); }

}  // namespace

Result<void> LinkArguments::expectCount(std::size_t count) const {
  if (params_.size() == count) return success();
  return LinkError(LinkError::badArguments, std::string(method_) + " takes " +
                                                std::to_string(count) + " parameters, got " +
                                                std::to_string(params_.size()));
}

Result<void> LinkArguments::expectKind(const LinkReply& reply, bool expectsReply) const {
  // A reply that is set counts as true. With `expectsReply` true and an empty reply, the two
  // differ and the error says the method must be a request.
  if (static_cast<bool>(reply) == expectsReply) return success();
  return LinkError(LinkError::wrongMessageKind,
                   std::string(method_) + (expectsReply ? " must be a request (it has a reply)"
                                                        : " must be a notification (no reply)"));
}

// Positions are reported from one: index 0 of `callback` reads "callback parameter 1 (id) must be
// a string, got ...". The parameter must still be in place, as its kind is read here.
Error LinkArguments::mismatch(std::size_t index, std::string_view name,
                              std::string_view expected) const {
  return LinkError(LinkError::badArguments,
                   std::string(method_) + " parameter " + std::to_string(index + 1) + " (" +
                       std::string(name) + ") must be " + std::string(expected) + ", got " +
                       kindOf(params_[index]));
}

Result<std::string> LinkArguments::string(std::size_t index, std::string_view name) {
  if (const std::string* value = params_[index].stringValue()) {
    return std::move(*const_cast<std::string*>(value));  // as in `data`
  }
  return mismatch(index, name, "a string");
}

Result<std::optional<std::string>> LinkArguments::optionalString(std::size_t index,
                                                                 std::string_view name) {
  // Nil is tested first, so an absent string is a success holding an empty optional, while a value
  // of another kind is an error.
  if (params_[index].isNull()) return std::optional<std::string>();
  if (const std::string* value = params_[index].stringValue()) {
    return std::optional<std::string>(std::move(*const_cast<std::string*>(value)));  // as in `data`
  }
  return mismatch(index, name, "a string or nil");
}

Result<Data> LinkArguments::data(std::size_t index, std::string_view name) {
  // The parameters belong to this call and are not read again, so the bytes
  // (a whole package, possibly megabytes) move out instead of being copied.
  // Value offers no mutable access to its data; the array itself is not
  // const, so casting the constness away is sound.
  if (const Data* value = params_[index].dataValue()) return std::move(*const_cast<Data*>(value));
  return mismatch(index, name, "data");
}

Result<Dictionary> LinkArguments::dictionary(std::size_t index, std::string_view name) {
  // `dictionaryValue()` gives a mutable pointer here, so this move needs no cast.
  if (Dictionary* value = params_[index].dictionaryValue()) return std::move(*value);
  return mismatch(index, name, "a dictionary");
}

// Has no failure case, since a value of any kind is accepted; callers need no error check.
std::optional<Value> LinkArguments::optionalObject(std::size_t index) {
  if (params_[index].isNull()) return std::nullopt;
  return std::move(params_[index]);
}

Error badReply(std::string_view method, std::string_view expected, const Value::Array& arguments) {
  return LinkError(LinkError::badArguments, "The reply of " + std::string(method) + " must be " +
                                                std::string(expected) + ", got " +
                                                arrayDescription(arguments));
}

}  // namespace nimbrel

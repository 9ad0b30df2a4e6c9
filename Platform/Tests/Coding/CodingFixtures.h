/*
 * Supplies two sample records and two error helpers shared by the coding tests. The records
 * describe their fields once for reading and once for writing, and defaulted equality lets a test
 * compare a whole decoded tree. The helpers turn a failed result into a pointer to its concrete
 * error and record a test failure when that is not possible.
 */
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Coding/Decoder.h"
#include "Coding/Encoder.h"

namespace nimbrel::testing {

// A small record with a required and an optional field.
struct Item {
  std::int64_t id = 0;
  std::optional<std::string> label;

  static Result<Item> decode(const Decoder& decoder) {
    Item item;
    // The object expression is sequenced before the call's argument, so both reads have filled
    // item by the time it is moved.
    return decoder.fields().read("id", item.id).read("label", item.label).result(std::move(item));
  }
  Result<void> encode(Encoder& encoder) const {
    return encoder.fields().write("id", id).write("label", label).result();
  }
  bool operator==(const Item&) const = default;
};

// A record that nests keyed and unkeyed containers.
struct Order {
  std::string name;
  std::vector<Item> items;
  std::optional<Date> placed;

  static Result<Order> decode(const Decoder& decoder) {
    Order order;
    return decoder.fields()
        .read("name", order.name)
        .read("items", order.items)
        .read("placed", order.placed)
        .result(std::move(order));
  }
  Result<void> encode(Encoder& encoder) const {
    return encoder.fields()
        .write("name", name)
        .write("items", items)
        .write("placed", placed)
        .result();
  }
  bool operator==(const Order&) const = default;
};

// The decoding error of a failed result, or null (with a test failure).
template <class T>
const DecodingError* decodingErrorOf(const Result<T>& result) {
  if (result.ok()) {
    ADD_FAILURE() << "expected a decoding failure";
    return nullptr;
  }
  // T makes the type of result dependent, hence the template keyword. Keep the result alive while
  // using the returned pointer.
  const auto* error = result.error().template as<DecodingError>();
  if (error == nullptr) ADD_FAILURE() << "not a DecodingError: " << result.error().description();
  return error;
}

template <class T>
const EncodingError* encodingErrorOf(const Result<T>& result) {
  if (result.ok()) {
    ADD_FAILURE() << "expected an encoding failure";
    return nullptr;
  }
  const auto* error = result.error().template as<EncodingError>();
  if (error == nullptr) ADD_FAILURE() << "not an EncodingError: " << result.error().description();
  return error;
}

}  // namespace nimbrel::testing

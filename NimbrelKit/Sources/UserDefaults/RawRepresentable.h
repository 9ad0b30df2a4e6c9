#pragma once

#include <concepts>
#include <optional>

namespace nimbrel {

// Describes a type kept as a raw value (an enumeration-like type): specialise
// for T with
//   using RawValue = ...;
//   static RawValue rawValue(const T&);
//   static std::optional<T> fromRawValue(const RawValue&);  // nothing: no such case
template <class T>
struct RawRepresentableTraits;

template <class T>
concept RawRepresentable = requires(const T& value,
                                    const typename RawRepresentableTraits<T>::RawValue& raw) {
  {RawRepresentableTraits<T>::rawValue(value)};
  { RawRepresentableTraits<T>::fromRawValue(raw) } -> std::same_as<std::optional<T>>;
};

}  // namespace nimbrel

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "Foundation/Date.h"
#include "Foundation/Value.h"

namespace nimbrel {

namespace detail {
// The demangled name of `type` without namespace qualifiers ("ExtensionManifest").
std::string shortTypeName(const std::type_info& type);
}  // namespace detail

// The name decoding errors print for T: "Bool", "Int8"..."Int" (64-bit),
// "UInt8"..."UInt", "Float", "Double", "String", "Data", "Date",
// "Array<Element>", "Optional<Wrapped>", "Dictionary<String, Value>", "Any"
// (for `Value`). Other types print their unqualified C++ name; a type can
// choose its own with `static constexpr std::string_view codingTypeName = "...";`.
template <class T>
struct CodingTypeName {
  static std::string name() {
    if constexpr (requires { std::string_view(T::codingTypeName); }) {
      return std::string(T::codingTypeName);
    } else {
      return detail::shortTypeName(typeid(T));
    }
  }
};

template <class T>
std::string codingTypeName() {
  return CodingTypeName<T>::name();
}

#define NIMBREL_CODING_TYPE_NAME(Type, Text)   \
  template <>                                  \
  struct CodingTypeName<Type> {                \
    static std::string name() { return Text; } \
  };

NIMBREL_CODING_TYPE_NAME(bool, "Bool")
NIMBREL_CODING_TYPE_NAME(signed char, "Int8")
NIMBREL_CODING_TYPE_NAME(short, "Int16")
NIMBREL_CODING_TYPE_NAME(int, "Int32")
NIMBREL_CODING_TYPE_NAME(long, sizeof(long) == 8 ? "Int" : "Int32")
NIMBREL_CODING_TYPE_NAME(long long, "Int")
NIMBREL_CODING_TYPE_NAME(unsigned char, "UInt8")
NIMBREL_CODING_TYPE_NAME(unsigned short, "UInt16")
NIMBREL_CODING_TYPE_NAME(unsigned int, "UInt32")
NIMBREL_CODING_TYPE_NAME(unsigned long, sizeof(long) == 8 ? "UInt" : "UInt32")
NIMBREL_CODING_TYPE_NAME(unsigned long long, "UInt")
NIMBREL_CODING_TYPE_NAME(float, "Float")
NIMBREL_CODING_TYPE_NAME(double, "Double")
NIMBREL_CODING_TYPE_NAME(std::string, "String")
NIMBREL_CODING_TYPE_NAME(Data, "Data")
NIMBREL_CODING_TYPE_NAME(Date, "Date")
NIMBREL_CODING_TYPE_NAME(Value, "Any")
NIMBREL_CODING_TYPE_NAME(Dictionary, "Dictionary<String, Any>")

#undef NIMBREL_CODING_TYPE_NAME

template <class T>
struct CodingTypeName<std::vector<T>> {
  static std::string name() { return "Array<" + codingTypeName<T>() + ">"; }
};
template <class T>
struct CodingTypeName<std::optional<T>> {
  static std::string name() { return "Optional<" + codingTypeName<T>() + ">"; }
};
template <class T>
struct CodingTypeName<std::map<std::string, T>> {
  static std::string name() { return "Dictionary<String, " + codingTypeName<T>() + ">"; }
};

}  // namespace nimbrel

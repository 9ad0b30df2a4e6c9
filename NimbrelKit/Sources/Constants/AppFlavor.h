#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "Bundle/Bundle.h"
#include "Coding/Decoder.h"
#include "Coding/Encoder.h"

namespace nimbrel {

// Which build of the application is running. A plain value; its cases, in
// order, with their raw values and URL schemes:
//   debug     "debug"     "nimbreldebug"
//   internal  "internal"  "nimbrelinternal"
//   release   "release"   "nimbrel"
// Codes as its raw value; decoding another string fails as data corruption.
class AppFlavor {
 public:
  enum class Case { debug, internal, release };

  static constexpr Case debug = Case::debug;
  static constexpr Case internal = Case::internal;
  static constexpr Case release = Case::release;

  constexpr AppFlavor(Case flavor) : case_(flavor) {}  // NOLINT(google-explicit-constructor)

  // The flavor of `bundle`'s identifier, read anew on each call: the internal
  // identifier of the build settings gives `internal`; the release and debug
  // identifiers, any other identifier and none give `release`. So `debug`
  // never comes from here; it exists to compare, code and name a scheme.
  static AppFlavor current(const Bundle& bundle = Bundle::main());

  // The flavor of exactly "debug", "internal" or "release" (case matters).
  static std::optional<AppFlavor> fromRawValue(std::string_view rawValue);

  Case value() const { return case_; }
  std::string_view rawValue() const;
  std::string_view urlScheme() const;

  bool operator==(const AppFlavor&) const = default;

  static Result<AppFlavor> decode(const Decoder& decoder);
  Result<void> encode(Encoder& encoder) const;

 private:
  Case case_;
};

// Whether the current flavor of `bundle` is `flavor`.
bool isFlavor(AppFlavor flavor, const Bundle& bundle = Bundle::main());
// Whether the current flavor of `bundle` is one of `flavors`; false for none.
bool isFlavor(std::initializer_list<AppFlavor> anyOf, const Bundle& bundle = Bundle::main());

}  // namespace nimbrel

template <>
struct std::hash<nimbrel::AppFlavor> {
  std::size_t operator()(const nimbrel::AppFlavor& flavor) const noexcept {
    return std::hash<int>()(static_cast<int>(flavor.value()));
  }
};

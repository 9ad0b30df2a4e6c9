/*
 * Translates between a bundle's identifier, a flavor, its raw text and its URL scheme. The names
 * live in rawValue alone: fromRawValue searches it instead of keeping a second table, and encode
 * and decode go through these two, so whatever encode writes decode reads back. Both isFlavor
 * forms ask current for the flavor on each call and store nothing.
 */
#include "Constants/AppFlavor.h"

#include <algorithm>
#include <string>

#include "Constants/AppBuildSettings.h"

namespace nimbrel {

AppFlavor AppFlavor::current(const Bundle& bundle) {
  const std::optional<std::string> identifier = bundle.bundleIdentifier();
  if (identifier && *identifier == build_settings::kInternalBundleIdentifier) {
    return AppFlavor::internal;
  }
  // The release and debug identifiers, like every other one, are release.
  return AppFlavor::release;
}

std::optional<AppFlavor> AppFlavor::fromRawValue(std::string_view rawValue) {
  // A new case has to be added to this list by hand; left out, its text would still be encoded but
  // then rejected on decode.
  for (Case flavor : {Case::debug, Case::internal, Case::release}) {
    if (AppFlavor(flavor).rawValue() == rawValue) return AppFlavor(flavor);
  }
  return std::nullopt;
}

std::string_view AppFlavor::rawValue() const {
  switch (case_) {
    case Case::debug:
      return "debug";
    case Case::internal:
      return "internal";
    case Case::release:
      return "release";
  }
  // Reached only when case_ holds a number outside the enumerators, which a cast can produce; it
  // keeps control from running off the end of the function.
  return "release";
}

std::string_view AppFlavor::urlScheme() const {
  switch (case_) {
    case Case::debug:
      return "nimbreldebug";
    case Case::internal:
      return "nimbrelinternal";
    case Case::release:
      return "nimbrel";
  }
  return "nimbrel";
}

Result<AppFlavor> AppFlavor::decode(const Decoder& decoder) {
  Result<std::string> text = decoder.decode<std::string>();
  if (!text) return text.error();
  std::optional<AppFlavor> flavor = fromRawValue(*text);
  if (!flavor) {
    return decoder.dataCorruptedError("Cannot initialize AppFlavor from invalid String value " +
                                      *text);
  }
  return *flavor;
}

Result<void> AppFlavor::encode(Encoder& encoder) const {
  return encoder.encode(std::string(rawValue()));
}

bool isFlavor(AppFlavor flavor, const Bundle& bundle) {
  return AppFlavor::current(bundle) == flavor;
}

bool isFlavor(std::initializer_list<AppFlavor> anyOf, const Bundle& bundle) {
  const AppFlavor current = AppFlavor::current(bundle);
  return std::find(anyOf.begin(), anyOf.end(), current) != anyOf.end();
}

}  // namespace nimbrel

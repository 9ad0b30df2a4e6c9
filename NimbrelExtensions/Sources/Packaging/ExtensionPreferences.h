#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// One preference an extension declares under the optional manifest key
// "preferences": an array of objects with "name" (letters, digits, "_" and
// "-", at most 64), "type" ("text", "password", "checkbox", "dropdown" or
// "number"), "title", and the optional "description", "required" (a
// boolean), "default" (of the type's kind: a string, a boolean for a
// checkbox, a number for a number, one of the options' values for a
// dropdown; none for a password) and, for a dropdown only and required
// there, "options": [{"value", "title"}...]. A plain value.
struct PreferenceDeclaration {
  enum class Type { text, password, checkbox, dropdown, number };
  struct Option {
    std::string value;
    std::string title;
    bool operator==(const Option&) const = default;
  };

  std::string name;
  Type type = Type::text;
  std::string title;
  std::string description;
  bool required = false;
  std::optional<Value> defaultValue;
  std::vector<Option> options;

  // The value `text` (as typed on a command line or at a prompt) gives a
  // preference of this type: the text itself for text and password, true or
  // false for a checkbox ("true"/"false", "yes"/"no", "on"/"off", "1"/"0"),
  // a finite number for a number, one of the options' values for a
  // dropdown. Fails with a message saying what is accepted.
  Result<Value> valueFromText(std::string_view text) const;
  // Whether `value` is of this preference's kind (and, for a dropdown, one of
  // its options).
  bool accepts(const Value& value) const;

  bool operator==(const PreferenceDeclaration&) const = default;
};

// "text", "password", ...
std::string_view preferenceTypeName(PreferenceDeclaration::Type type);

// What package.json says about preferences: the extension's "name" and its
// declarations in the order given (none when the key is absent).
struct PackagePreferences {
  std::string extensionName;
  std::vector<PreferenceDeclaration> declarations;
  // The "preferences" value as written (null when absent), which
  // `preferencesFromManifest` reads back.
  Value declared;

  // The declaration named `name`, or null.
  const PreferenceDeclaration* find(std::string_view name) const;
};

// Reads the "preferences" of a parsed manifest. Fails with a NimbrelError
// naming the entry and what is wrong ("preferences[1].type must be one of
// text, password, checkbox, dropdown or number"): a value that is not an
// array of such objects, a duplicate name, a default of the wrong kind, a
// dropdown without options. Keys it does not know are ignored.
Result<std::vector<PreferenceDeclaration>> preferencesFromManifest(const Value& manifest);

// The preferences of the package in `directory`, from its package.json
// (read as `packageFromDirectory` reads it). Fails when the file cannot be
// read, is not a JSON object with a string "name", or its "preferences"
// are malformed; the message names the file.
Result<PackagePreferences> preferencesFromPackageDirectory(const std::filesystem::path& directory);

}  // namespace nimbrel

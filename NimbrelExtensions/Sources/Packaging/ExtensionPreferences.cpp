/*
 * Turns the "preferences" array of a package.json into checked declarations, and later turns typed
 * text into values of the declared kinds. Reading goes from the package directory to the parsed
 * manifest to one entry at a time, and the first fault stops it with an error whose prefix gives
 * the place, which each outer step extends. A declaration is therefore either complete and
 * consistent or not returned. The same acceptance test serves manifest defaults and outside
 * callers, so both follow one rule for each type. No state is shared between calls.
 */
#include "Packaging/ExtensionPreferences.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "Errors/NimbrelError.h"
#include "FileSystem/Files.h"
#include "JSON/JSONParser.h"
#include "Packaging/ExtensionPackage.h"
#include "Packaging/FileContents.h"
#include "Packaging/PackageFiles.h"

namespace nimbrel {
namespace {

using Type = PreferenceDeclaration::Type;

// Read in both directions: `declarationFrom` goes from text to type and `preferenceTypeName` from
// type to text. A new type needs a row here as well as a case in `accepts` and `valueFromText`;
// without the row a manifest cannot declare it.
constexpr std::pair<std::string_view, Type> kTypes[] = {{"text", Type::text},
                                                        {"password", Type::password},
                                                        {"checkbox", Type::checkbox},
                                                        {"dropdown", Type::dropdown},
                                                        {"number", Type::number}};
// Counted in bytes, which equals characters because only ASCII is allowed. The error text in
// `declarationFrom` spells the number out, so change both together.
constexpr std::size_t kMaximumNameLength = 64;

// The ranges are compared by hand so that the result does not depend on the locale, and a byte of
// a multi-byte UTF-8 character fails.
bool isValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaximumNameLength) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// The kind is tested before `doubleValue` is dereferenced. Infinities and NaN are refused here
// just as `valueFromText` refuses them.
bool isNumber(const Value& value) {
  if (value.kind() == Value::Kind::integer) return true;
  return value.kind() == Value::Kind::real && std::isfinite(*value.doubleValue());
}

// The optional string under `key`; fails when present and not a string.
Result<std::string> optionalText(const Dictionary& entry, std::string_view key,
                                 const std::string& where) {
  const Value* value = entry.find(key);
  // An explicit null counts as absent, and both give an empty string, so a caller cannot tell "not
  // given" from "given as empty".
  if (value == nullptr || value->isNull()) return std::string();
  if (const std::string* text = value->stringValue()) return *text;
  return NimbrelError(where + "." + std::string(key) + " must be a string");
}

// Checks one array entry, with `where` (such as "preferences[1]") as the prefix of its errors. The
// order matters: the type is settled before the options, and both before the default, because
// `accepts` judges the default by the type and options already stored in `declaration`.
Result<PreferenceDeclaration> declarationFrom(const Value& value, const std::string& where) {
  const Dictionary* entry = value.dictionaryValue();
  if (entry == nullptr) return NimbrelError(where + " must be an object");
  PreferenceDeclaration declaration;
  const Value* name = entry->find("name");
  if (name == nullptr || name->stringValue() == nullptr || !isValidName(*name->stringValue())) {
    return NimbrelError(where +
                        ".name must be a string of letters, digits, \"_\" and \"-\", at most 64");
  }
  declaration.name = *name->stringValue();
  const Value* type = entry->find("type");
  // A missing type and one that is not a string both leave this null, so they end in the same
  // error as an unknown word.
  const std::string* typeText = type != nullptr ? type->stringValue() : nullptr;
  bool known = false;
  for (const auto& [text, kind] : kTypes) {
    if (typeText != nullptr && *typeText == text) {
      declaration.type = kind;
      known = true;
    }
  }
  if (!known) {
    return NimbrelError(where +
                        ".type must be one of text, password, checkbox, dropdown or number");
  }
  const Value* title = entry->find("title");
  if (title == nullptr || title->stringValue() == nullptr) {
    return NimbrelError(where + ".title must be a string");
  }
  declaration.title = *title->stringValue();
  auto description = optionalText(*entry, "description", where);
  if (!description) return description.error();
  declaration.description = std::move(*description);
  if (const Value* required = entry->find("required"); required != nullptr && !required->isNull()) {
    if (required->kind() != Value::Kind::boolean) {
      return NimbrelError(where + ".required must be true or false");
    }
    declaration.required = *required->boolValue();
  }
  if (const Value* options = entry->find("options"); options != nullptr && !options->isNull()) {
    if (declaration.type != Type::dropdown) {
      return NimbrelError(where + ".options belong to a dropdown only");
    }
    const Value::Array* list = options->arrayValue();
    if (list == nullptr) return NimbrelError(where + ".options must be an array");
    for (std::size_t index = 0; index < list->size(); ++index) {
      // For the third option of the second preference this is "preferences[1].options[2]"; indexes
      // count from zero, as in JSON paths.
      const std::string at = where + ".options[" + std::to_string(index) + "]";
      const Dictionary* option = (*list)[index].dictionaryValue();
      const Value* optionValue = option != nullptr ? option->find("value") : nullptr;
      const Value* optionTitle = option != nullptr ? option->find("title") : nullptr;
      if (optionValue == nullptr || optionValue->stringValue() == nullptr ||
          optionTitle == nullptr || optionTitle->stringValue() == nullptr) {
        return NimbrelError(at + " must be an object with a string \"value\" and \"title\"");
      }
      declaration.options.push_back({*optionValue->stringValue(), *optionTitle->stringValue()});
    }
  }
  // Catches a missing key, a null and an empty array alike, since each leaves the list empty.
  if (declaration.type == Type::dropdown && declaration.options.empty()) {
    return NimbrelError(where +
                        " is a dropdown and needs \"options\": [{\"value\", \"title\"}...]");
  }
  if (const Value* fallback = entry->find("default"); fallback != nullptr && !fallback->isNull()) {
    // Must come before `accepts`, which takes any string for a password and would let the default
    // through.
    if (declaration.type == Type::password) {
      return NimbrelError(where + ".default is not allowed for a password");
    }
    // For a dropdown with the values "a" and "b", a default of "c" fails here although it is a
    // string.
    if (!declaration.accepts(*fallback)) {
      return NimbrelError(where + ".default must be " +
                          (declaration.type == Type::checkbox   ? "true or false"
                           : declaration.type == Type::number   ? "a number"
                           : declaration.type == Type::dropdown ? "the value of one of the options"
                                                                : "a string"));
    }
    declaration.defaultValue = *fallback;
  }
  return declaration;
}

}  // namespace

std::string_view preferenceTypeName(Type type) {
  for (const auto& [text, kind] : kTypes) {
    if (kind == type) return text;
  }
  // Reached only for a value outside the table, for instance one cast from an integer.
  return "text";
}

bool PreferenceDeclaration::accepts(const Value& value) const {
  switch (type) {
    case Type::text:
    case Type::password:
      return value.stringValue() != nullptr;
    case Type::checkbox:
      return value.kind() == Value::Kind::boolean;
    case Type::number:
      return isNumber(value);
    case Type::dropdown:
      // Tested first because the loop below dereferences the string for every option.
      if (value.stringValue() == nullptr) return false;
      for (const Option& option : options) {
        if (option.value == *value.stringValue()) return true;
      }
      return false;
  }
  return false;
}

Result<Value> PreferenceDeclaration::valueFromText(std::string_view text) const {
  switch (type) {
    case Type::text:
    case Type::password:
      return Value(std::string(text));
    case Type::checkbox:
      // The comparison is exact: "True" or "yes " matches neither list and ends in the error.
      for (const std::string_view yes : {"true", "yes", "on", "1"}) {
        if (text == yes) return Value(true);
      }
      for (const std::string_view no : {"false", "no", "off", "0"}) {
        if (text == no) return Value(false);
      }
      return NimbrelError(name + " is a checkbox: give true or false");
    case Type::number: {
      // `strtod` needs a terminating zero, which a string view does not promise.
      const std::string copy(text);
      char* end = nullptr;
      const double number = copy.empty() ? 0 : std::strtod(copy.c_str(), &end);
      // The whole text must be consumed: "2.5x" stops at the "x" and fails. Empty text is tested
      // by itself because `end` is still null then, and the finite test refuses "inf", "nan" and
      // overflow such as "1e999".
      if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(number)) {
        return NimbrelError(name + " is a number: give one, as in 42 or 2.5");
      }
      // Whole numbers become integers, so "42", "42.0" and "4.2e1" all give the integer 42, while
      // 2.5 stays real. The bound lies just under 2^53 (about 9.007e15), where a double still
      // holds each whole number exactly and the cast cannot overflow; "1e16" stays real.
      if (std::floor(number) == number && std::fabs(number) < 9.0e15) {
        return Value(static_cast<std::int64_t>(number));
      }
      return Value(number);
    }
    case Type::dropdown: {
      std::string values;
      for (const Option& option : options) {
        if (option.value == text) return Value(option.value);
        // The values passed so far are collected for the error, which is only reached once no
        // option has matched and the list is complete.
        values += (values.empty() ? "" : ", ") + option.value;
      }
      return NimbrelError(name + " is a dropdown: give one of " + values);
    }
  }
  return NimbrelError(name + " has an unknown type");
}

const PreferenceDeclaration* PackagePreferences::find(std::string_view name) const {
  for (const auto& declaration : declarations) {
    // The pointer leads into `declarations`, so it is valid only while that vector is alive and
    // unchanged.
    if (declaration.name == name) return &declaration;
  }
  return nullptr;
}

Result<std::vector<PreferenceDeclaration>> preferencesFromManifest(const Value& manifest) {
  std::vector<PreferenceDeclaration> declarations;
  const Dictionary* object = manifest.dictionaryValue();
  const Value* list = object != nullptr ? object->find("preferences") : nullptr;
  // A manifest that is not an object also lands here and yields no declarations; a caller that
  // needs an object has to check that itself.
  if (list == nullptr || list->isNull()) return declarations;
  const Value::Array* entries = list->arrayValue();
  if (entries == nullptr) return NimbrelError("preferences must be an array");
  for (std::size_t index = 0; index < entries->size(); ++index) {
    const std::string where = "preferences[" + std::to_string(index) + "]";
    auto declaration = declarationFrom((*entries)[index], where);
    if (!declaration) return declaration.error();
    // Names must be unique because `find` returns the first match and would hide a later one. The
    // comparison is case-sensitive, so "Token" and "token" can both be declared.
    for (const auto& earlier : declarations) {
      if (earlier.name == declaration->name) {
        return NimbrelError(where + ".name " + declaration->name + " is declared twice");
      }
    }
    declarations.push_back(std::move(*declaration));
  }
  return declarations;
}

Result<PackagePreferences> preferencesFromPackageDirectory(const std::filesystem::path& directory) {
  const std::filesystem::path file = directory / kPackageManifestFileName;
  auto bytes = readRegularFileInside(directory, kPackageManifestFileName,
                                     ExtensionPackage::kMaximumEncodedSize);
  if (!bytes) {
    return nimbrelError(bytes.error(), "Could not read " + file.string() + ": " +
                                           bytes.error().localizedDescription());
  }
  auto manifest = parseJSON(textView(*bytes));
  // A parse failure, a value that is not an object and a missing name all share the error below.
  // `object` and `name` point into `*manifest`, which has to outlive their use in the return
  // statement.
  const Dictionary* object = manifest ? manifest->dictionaryValue() : nullptr;
  const Value* name = object != nullptr ? object->find("name") : nullptr;
  if (name == nullptr || name->stringValue() == nullptr) {
    return NimbrelError(file.string() + " is not a JSON object with a string \"name\"");
  }
  auto declarations = preferencesFromManifest(*manifest);
  if (!declarations) {
    return nimbrelError(declarations.error(),
                        file.string() + ": " + declarations.error().localizedDescription());
  }
  // Copied as written, with its unknown keys, instead of being rebuilt from the declarations,
  // which would lose them.
  const Value* declared = object->find("preferences");
  return PackagePreferences{*name->stringValue(), std::move(*declarations),
                            declared != nullptr ? *declared : Value(nullptr)};
}

}  // namespace nimbrel

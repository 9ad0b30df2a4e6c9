/*
 * Reads the optional display keys of a manifest into an `ExtensionListing`, and checks the icon
 * file on disk as a separate step. `fromManifestJSON` parses bytes and hands the value to
 * `fromManifest`, which has `readText` and `readIcon` check one key at a time and returns the
 * first failure. Those checks look at the text alone; `checkFiles` reads the file and needs the
 * package's directory. In both steps the ending of the icon string decides whether it means a
 * file.
 */
#include "Packaging/ExtensionListing.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <utility>

#include "Coding/Decoder.h"
#include "Errors/NimbrelError.h"
#include "FileSystem/FileKindError.h"
#include "FileSystem/Files.h"
#include "Foundation/UTF8.h"
#include "JSON/JSONParser.h"
#include "Packaging/FileContents.h"

namespace nimbrel {
namespace {

// An icon file larger than this is refused: launchers draw icons small.
constexpr std::size_t kMaximumIconFileSize = std::size_t{4} << 20;

// "the manifest key "<key>" must be <requirement>, got <got>".
NimbrelError keyError(std::string_view key, std::string_view requirement, std::string_view got) {
  return NimbrelError("the manifest key \"" + std::string(key) + "\" must be " +
                      std::string(requirement) + ", got " + std::string(got));
}

// For a value of the wrong kind; a string with bad content goes to `keyError` directly, with a
// description of that content.
NimbrelError kindError(std::string_view key, std::string_view requirement, const Value& value) {
  return keyError(key, requirement, Decoder::kindDescription(value));
}

bool hasControlCharacter(std::string_view text) {
  // The cast matters where `char` is signed: a UTF-8 byte such as 0xC3 would be negative there and
  // count as below 0x20, refusing all non-ASCII text.
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// "\"text\"" for a message, cut short and with control characters shown as
// "?" so the message itself stays one line.
std::string quotedForMessage(std::string_view text) {
  std::string shown(text.substr(0, 60));
  std::replace_if(
      shown.begin(), shown.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
  // A text of 61 bytes shows its first 60 and "...", one of exactly 60 is shown whole.
  if (text.size() > 60) shown += "...";
  // Appended, not `"\"" + string`: GCC 12 at -O3 warns falsely (-Wrestrict)
  // on a literal added to a temporary string.
  std::string quoted(1, '"');
  // The cut at 60 bytes can split a multi-byte character, and `text` may be refused for being
  // invalid UTF-8, so the shown part is repaired before it enters the message.
  quoted += repairingUTF8(shown);
  quoted += '"';
  return quoted;
}

// A missing key succeeds with an empty optional, so callers can tell "not given" from "given but
// malformed", which is an error.
Result<std::optional<std::string>> readText(const Dictionary& manifest, std::string_view key,
                                            std::size_t maximumSize) {
  const Value* value = manifest.find(key);
  if (value == nullptr) return std::optional<std::string>();
  const std::string requirement = "a string of 1 to " + std::to_string(maximumSize) +
                                  " bytes without line breaks or control characters";
  const std::string* text = value->stringValue();
  if (text == nullptr) return kindError(key, requirement, *value);
  if (text->empty()) return keyError(key, requirement, "an empty string");
  // Sizes are bytes, not characters: a title of 101 two-byte letters is 202 bytes and fails the
  // limit of 200.
  if (text->size() > maximumSize) {
    return keyError(key, requirement, std::to_string(text->size()) + " bytes");
  }
  if (hasControlCharacter(*text) || !isValidUTF8(*text)) {
    return keyError(key, requirement, quotedForMessage(*text));
  }
  return std::optional<std::string>(*text);
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  // The size test above keeps this start iterator from pointing before the text. The casts below
  // are needed because `std::tolower` is undefined for negative values other than EOF.
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// Ignores case, so "Fruit.PNG" counts as a file too. `readIcon` and `iconFile` both ask here and
// so agree on which icons are files.
bool namesIconFile(std::string_view icon) {
  return endsWithIgnoringCase(icon, ".png") || endsWithIgnoringCase(icon, ".svg");
}

bool isIconNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_' ||
         c == '+';
}

// Whether `path` stays inside the package as written: relative, and with no
// "." or ".." component and no empty one.
bool isPlainRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || hasControlCharacter(path)) return false;
  std::size_t start = 0;
  // `<=` lets a trailing slash produce one last, empty component: for "icons/" (6 bytes) the
  // second round starts at 6, finds nothing and refuses the path. "a/b.png" (7 bytes) yields "a"
  // and "b.png", then start is 8 and the loop ends.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = end + 1;
  }
  return true;
}

constexpr const char* kIconRequirement =
    "an icon name (letters, digits, \".\", \"-\", \"_\", \"+\") or the path of a .png or .svg "
    "file inside the package";

Result<std::optional<std::string>> readIcon(const Dictionary& manifest) {
  const Value* value = manifest.find("icon");
  if (value == nullptr) return std::optional<std::string>();
  const std::string* icon = value->stringValue();
  if (icon == nullptr) return kindError("icon", kIconRequirement, *value);
  if (icon->empty()) return keyError("icon", kIconRequirement, "an empty string");
  // The ending picks the rule. "icons/fruit.svg" is checked as a path, while "icons/fruit.jpg" is
  // checked as an icon name and fails on its "/". `front` needs the empty string to have been
  // refused above.
  const bool wellFormed =
      namesIconFile(*icon)
          ? isPlainRelativePath(*icon) && isValidUTF8(*icon)
          : icon->front() != '.' && std::all_of(icon->begin(), icon->end(), isIconNameCharacter);
  if (!wellFormed || icon->size() > 1024) {
    return keyError("icon", kIconRequirement, quotedForMessage(*icon));
  }
  return std::optional<std::string>(*icon);
}

// Tests the content against the ending: a ".png" must begin with the eight-byte PNG signature, any
// other name is taken as SVG. `iconFile` yields no other endings.
bool looksLikeIcon(const std::filesystem::path& file, const Data& bytes) {
  if (endsWithIgnoringCase(file.string(), ".png")) {
    static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size is tested first because `std::equal` reads as many bytes as the signature has, past
    // the end of a shorter file.
    return bytes.size() >= sizeof kSignature &&
           std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
  }
  // The tag is searched for in the whole text because an XML declaration, a doctype or comments
  // may stand before it.
  return textView(bytes).find("<svg") != std::string_view::npos;
}

}  // namespace

Result<ExtensionListing> ExtensionListing::fromManifest(const Value& manifest) {
  const Dictionary* keys = manifest.dictionaryValue();
  if (keys == nullptr) {
    return NimbrelError("the manifest must be a JSON object, got " +
                        std::string(Decoder::kindDescription(manifest)));
  }
  ExtensionListing listing;
  auto title = readText(*keys, "title", kMaximumTitleSize);
  if (!title) return title.error();
  listing.title = std::move(*title);
  auto description = readText(*keys, "description", kMaximumDescriptionSize);
  if (!description) return description.error();
  listing.description = std::move(*description);
  auto icon = readIcon(*keys);
  if (!icon) return icon.error();
  listing.icon = std::move(*icon);
  if (const Value* search = keys->find("search")) {
    // A missing key keeps the default of false. The kind is checked before `boolValue` is
    // dereferenced, and strings such as "true" are not converted.
    if (search->kind() != Value::Kind::boolean)
      return kindError("search", "true or false", *search);
    listing.search = *search->boolValue();
  }
  return listing;
}

Result<ExtensionListing> ExtensionListing::fromManifestJSON(const Data& json) {
  auto parsed = parseJSON(textView(json));
  if (!parsed) return nimbrelError(parsed.error(), "the manifest is not valid JSON");
  return fromManifest(*parsed);
}

std::optional<std::filesystem::path> ExtensionListing::iconFile() const {
  if (!icon || !namesIconFile(*icon)) return std::nullopt;
  return std::filesystem::path(*icon);
}

// A listing without an icon file passes without any file being read, so an icon name is not looked
// up anywhere.
Result<void> ExtensionListing::checkFiles(const std::filesystem::path& directory) const {
  const auto file = iconFile();
  if (!file) return {};
  auto bytes = readRegularFileInside(directory, *file, kMaximumIconFileSize);
  const std::string what = "the manifest key \"icon\" names " + file->string();
  // A file that cannot be read, or is refused by the read, is reported with the reason inside the
  // message, so the key, file and cause appear together.
  if (!bytes) {
    return nimbrelError(bytes.error(),
                        what + ", which cannot be used: " + bytes.error().localizedDescription());
  }
  if (!looksLikeIcon(*file, *bytes)) {
    return NimbrelError(what + ", which is not a " +
                        (endsWithIgnoringCase(file->string(), ".png") ? "PNG" : "SVG") + " image");
  }
  return {};
}

std::string ExtensionListing::titleOr(std::string_view name) const {
  return title ? *title : std::string(name);
}

}  // namespace nimbrel

/*
 * Asks GIO which content type a file name extension stands for and whether one type descends from
 * another, copying the guessed type into a std::string so that callers have nothing to free.
 */
#include "Workspace/ContentType.h"

#include <gio/gio.h>

#include <memory>

namespace nimbrel {
namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};

}  // namespace

std::optional<std::string> contentTypeForFilenameExtension(std::string_view filenameExtension) {
  // A slash would make the extension part of a path and a NUL would cut the C string short, so
  // both are refused before the name is built.
  if (filenameExtension.empty() || filenameExtension.find('/') != std::string_view::npos ||
      filenameExtension.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // Guessing from a name alone reads only the glob patterns of the database,
  // never a file.
  std::string name = "file.";
  name += filenameExtension;
  gboolean uncertain = FALSE;
  std::unique_ptr<gchar, GFreeDeleter> type(
      g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
  // A guess that GIO marks as uncertain is dropped rather than returned as the extension's type.
  if (!type || uncertain) return std::nullopt;
  return std::string(type.get());
}

bool contentTypeConforms(std::string_view type, std::string_view supertype) {
  const std::string typeText(type);
  const std::string supertypeText(supertype);
  return g_content_type_is_a(typeText.c_str(), supertypeText.c_str()) != FALSE;
}

}  // namespace nimbrel

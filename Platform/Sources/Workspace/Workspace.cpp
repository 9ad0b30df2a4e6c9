/*
 * Finds the desktop applications for a URI, opens URIs and starts programs in a terminal, all
 * through GIO. The lookups first turn the URI into a content type, then ask GIO for the
 * applications registered for it and keep those that have a desktop file. Opening hands the URI
 * straight to GIO without that lookup. URIs and program arguments are checked for NUL before GIO
 * gets them as C strings.
 */
#include "Workspace/Workspace.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace nimbrel {
namespace {

struct GObjectDeleter {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;

// Text GIO may see: no NUL inside, since it takes C strings.
std::optional<std::string> cText(std::string_view text) {
  // Empty text is refused here too, so callers handle it just like text with a NUL inside.
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

// GIO's error (domain "GIO", its message, the GIO domain as failure reason),
// freed; `fallback` when GIO gave none.
GenericError gioFailure(GError* error, const char* fallback) {
  GenericError failure(
      "GIO", error != nullptr ? error->code : 0, error != nullptr ? error->message : fallback,
      error != nullptr ? std::optional<std::string>(g_quark_to_string(error->domain))
                       : std::nullopt);
  // The error has to live until here, since the failure above is built from its code, message and
  // domain.
  if (error != nullptr) g_error_free(error);
  return failure;
}

// Borrows `app`; the caller keeps its reference. An application with no desktop file path is left
// out, while a missing id or name only becomes an empty string.
std::optional<ApplicationInfo> applicationInfo(GAppInfo* app) {
  if (app == nullptr || !G_IS_DESKTOP_APP_INFO(app)) return std::nullopt;
  const char* path = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app));
  if (path == nullptr) return std::nullopt;
  const char* identifier = g_app_info_get_id(app);
  const char* name = g_app_info_get_name(app);
  return ApplicationInfo{identifier != nullptr ? identifier : "", name != nullptr ? name : "",
                         path};
}

}  // namespace

std::optional<std::string> handlerContentTypeForURI(std::string_view uri) {
  auto text = cText(uri);
  if (!text) return std::nullopt;
  // Gives null for text without a valid scheme, so a bare "readme.txt" has no content type here.
  GString scheme(g_uri_parse_scheme(text->c_str()));
  if (!scheme) return std::nullopt;
  if (g_ascii_strcasecmp(scheme.get(), "file") != 0) {
    GString lower(g_ascii_strdown(scheme.get(), -1));
    return "x-scheme-handler/" + std::string(lower.get());
  }
  GObjectPtr<GFile> file(g_file_new_for_uri(text->c_str()));
  // The error is not asked for, because a failed query is not final: the code falls through to
  // typing by name.
  GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                               G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (info) {
    if (const char* type = g_file_info_get_content_type(info.get())) {
      GString mime(g_content_type_get_mime_type(type));
      return std::string(mime ? mime.get() : type);
    }
  }
  // A file that is not there yet is typed by its name alone.
  GString path(g_file_get_path(file.get()));
  if (!path) return std::nullopt;
  // Without data GIO looks at the name alone. An unknown ending still yields a generic type, not
  // null.
  GString type(g_content_type_guess(path.get(), nullptr, 0, nullptr));
  if (!type) return std::nullopt;
  GString mime(g_content_type_get_mime_type(type.get()));
  return std::string(mime ? mime.get() : type.get());
}

Result<void> openURI(std::string_view uri) {
  auto text = cText(uri);
  if (!text) return GenericError("GIO", G_IO_ERROR_INVALID_ARGUMENT, "Not a URI");
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(text->c_str(), nullptr, &error)) return success();
  return gioFailure(error, "Cannot open the URI");
}

Result<void> launchInTerminal(const std::vector<std::string>& arguments, std::string_view name) {
  if (arguments.empty()) {
    return GenericError("GIO", G_IO_ERROR_INVALID_ARGUMENT, "No program to start");
  }
  std::string commandLine;
  for (const std::string& argument : arguments) {
    // GLib would read the argument only up to the NUL and start the program with a shortened one.
    if (argument.find('\0') != std::string::npos) {
      return GenericError("GIO", G_IO_ERROR_INVALID_ARGUMENT, "Not a program argument");
    }
    // Each argument is quoted on its own before joining, so spaces inside it do not split it. The
    // arguments "echo" and "50% off" become 'echo' '50%% off', and GIO turns "%%" back into "%" at
    // launch.
    GString quoted(g_shell_quote(argument.c_str()));
    if (!commandLine.empty()) commandLine += ' ';
    // The line becomes a desktop entry's Exec, where "%" starts a field code.
    for (const char* c = quoted.get(); *c != '\0'; ++c) {
      commandLine += *c;
      if (*c == '%') commandLine += '%';
    }
  }
  const std::string appName(name);
  GError* error = nullptr;
  GObjectPtr<GAppInfo> app(g_app_info_create_from_commandline(
      commandLine.c_str(), appName.c_str(), G_APP_INFO_CREATE_NEEDS_TERMINAL, &error));
  if (!app) return gioFailure(error, "Cannot make the command line");
  if (g_app_info_launch(app.get(), nullptr, nullptr, &error)) return success();
  return gioFailure(error, "Cannot start the terminal");
}

std::optional<ApplicationInfo> defaultApplicationForURI(std::string_view uri) {
  auto type = handlerContentTypeForURI(uri);
  if (!type) return std::nullopt;
  // FALSE also accepts applications that take only local paths and not URIs.
  GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(type->c_str(), FALSE));
  return applicationInfo(app.get());
}

std::vector<ApplicationInfo> applicationsForURI(std::string_view uri) {
  std::vector<ApplicationInfo> applications;
  auto type = handlerContentTypeForURI(uri);
  if (!type) return applications;
  GList* list = g_app_info_get_all_for_type(type->c_str());
  for (GList* element = list; element != nullptr; element = element->next) {
    if (auto info = applicationInfo(static_cast<GAppInfo*>(element->data))) {
      applications.push_back(std::move(*info));
    }
  }
  // The list owns a reference to each application as well as its links, so both are released,
  // after the loop has read what it needs.
  g_list_free_full(list, g_object_unref);
  return applications;
}

}  // namespace nimbrel

#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace nimbrel {

// The files through which desktop search finds the search bridge, as the
// package installs them under a data directory (packaging/search).
struct SearchBridgeFile {
  // The key `nimbrel info --json` reports it under, and its text label.
  std::string_view key;
  std::string_view label;
  // Below a data directory.
  std::string_view relativePath;
  // Read only from the system data directories (GNOME Shell's providers).
  bool systemOnly = false;
};

inline constexpr SearchBridgeFile kSearchBridgeFiles[] = {
    {"searchProviderFile", "GNOME search provider",
     "gnome-shell/search-providers/dev.nimbrel.Nimbrel.search-provider.ini", true},
    {"searchDesktopFile", "Search desktop file", "applications/dev.nimbrel.Nimbrel.desktop"},
    {"searchBusServiceFile", "Search bridge service",
     "dbus-1/services/dev.nimbrel.Nimbrel.SearchBridge.service"},
    {"searchRunnerFile", "KRunner runner", "krunner/dbusplugins/nimbrel-extensions.desktop"},
};

// Where the desktop finds `file`: in the user's data directory (unless
// `systemOnly`), else in the first system data directory that has it;
// nothing when none does. Reads the environment and the file system.
std::optional<std::filesystem::path> findSearchBridgeFile(const SearchBridgeFile& file);

}  // namespace nimbrel

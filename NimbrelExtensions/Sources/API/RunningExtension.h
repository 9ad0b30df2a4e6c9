#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Packaging/ExtensionPreferences.h"

namespace nimbrel {

// Which extension a host app's connection runs, for the namespaces that
// keep data per extension (storage, preferences): its manifest name and the
// preferences its package.json declares. The client sets the name when it
// sends a package, before any of the extension's calls can arrive; the
// host sets the declarations before that. Safe from any thread.
class RunningExtension {
 public:
  // The manifest name of the package sent last; nothing before the first.
  std::optional<std::string> name() const;
  void setName(std::string name);

  // The declarations the host read for it (none unless set).
  std::vector<PreferenceDeclaration> preferences() const;
  void setPreferences(std::vector<PreferenceDeclaration> declarations);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> name_;
  std::vector<PreferenceDeclaration> preferences_;
};

}  // namespace nimbrel

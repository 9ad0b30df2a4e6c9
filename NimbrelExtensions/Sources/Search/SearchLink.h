#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "API/NimbrelExtensionView.h"
#include "Foundation/Result.h"
#include "Search/SearchableExtension.h"

namespace nimbrel {

// One running extension for search: a connection to the extension host with
// the extension's package started on it. Destroying it ends the connection
// (the service then lets the extension go).
class SearchLink {
 public:
  virtual ~SearchLink() = default;
};

// What a link tells its session, from whichever thread it learns it.
struct SearchLinkEvents {
  // The extension is gone: its package did not start, it failed, the service
  // stopped it or the service went away. At most once per link.
  std::function<void(std::string why)> gone;
  // The extension is done for now, having handled `callbacks` callback
  // messages (filter texts and chosen items) on this link.
  std::function<void(std::int64_t callbacks)> idle;
};

// Starts `extension` with `view` as the view of its lists. Blocks the
// calling thread while it connects; fails when the extension host cannot be
// reached (a package that does not start is told later, through `gone`).
using SearchConnector = std::function<Result<std::unique_ptr<SearchLink>>(
    const SearchableExtension& extension, std::weak_ptr<NimbrelExtensionView> view,
    SearchLinkEvents events)>;

// The connector of the host programs: a connection to the extension host of
// the main bundle (started on demand), serving the desktop namespaces, with
// the package loaded from the extension's directory.
SearchConnector extensionHostConnector();

}  // namespace nimbrel

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Packaging/ExtensionPackage.h"

namespace nimbrel {

// What the host app asks of its extension host, whatever the transport.
class ExtensionAPIProtocol {
 public:
  using PingReply = std::function<void(const std::string& answer)>;
  using PackageCompletion = std::function<void(const ExtensionPackage& package)>;

  virtual ~ExtensionAPIProtocol() = default;

  // The last package loaded and sent; absent until one was.
  virtual std::optional<ExtensionPackage> loadedExtensionPackage() const = 0;
  // Pings the extension host; `reply` gets its answer on the main queue.
  virtual void ping(PingReply reply) = 0;
  // Loads the example package `name` and sends it to the extension host;
  // `completion` gets the package on the main queue, and is not called when
  // loading or encoding fails (the failure is logged).
  virtual void loadExamplePackage(std::string_view name, PackageCompletion completion) = 0;
};

}  // namespace nimbrel

#include <utility>

#include "API/BuiltInNamespaces.h"

namespace nimbrel {

ExtensionNamespace extensionEventsNamespace(std::function<void(const ExtensionEvent&)> deliver) {
  auto method = [deliver = std::move(deliver)](NamespaceRequest request) {
    // Registered for exactly the methods `decode` knows.
    if (auto event = ExtensionEvent::decode(request.call().method, request.arguments())) {
      deliver(*event);
    }
    request.answer(Value(true));
  };
  return {std::string(ExtensionEvent::kNamespace),
          {{"failed", method}, {"console", method}, {"idle", method}}};
}

}  // namespace nimbrel

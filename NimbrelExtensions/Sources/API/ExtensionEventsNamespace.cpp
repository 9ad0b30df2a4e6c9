/*
 * Turns an extension service's events and greeting into calls of two host callbacks. The three
 * event methods share one handler, and the greeting has its own. Both callbacks run on the
 * dispatching thread before the answer is sent, so they must not wait there.
 */
#include <string>
#include <utility>

#include "API/BuiltInNamespaces.h"

namespace nimbrel {

ExtensionNamespace extensionEventsNamespace(
    std::function<void(const ExtensionEvent&)> deliver,
    std::function<std::string(const ServiceGreeting&)> greet) {
  // Each of the three entries holds its own copy of `deliver`, so state kept inside that function
  // object is not shared between them.
  auto method = [deliver = std::move(deliver)](NamespaceRequest request) {
    // Registered for exactly the methods `decode` knows.
    if (auto event = ExtensionEvent::decode(request.call().method, request.arguments())) {
      deliver(*event);
    }
    request.answer(Value(true));
  };
  auto hello = [greet = std::move(greet)](NamespaceRequest request) {
    std::string version = greet(ServiceGreeting::decode(request.arguments()));
    // A host app that does not know its version tells none.
    request.answer(version.empty() ? Value(Dictionary{})
                                   : ServiceGreeting::answer(std::move(version)));
  };
  return {std::string(ExtensionEvent::kNamespace),
          {{"failed", method},
           {"console", method},
           {"idle", method},
           {std::string(ServiceGreeting::kMethod), std::move(hello)}}};
}

}  // namespace nimbrel

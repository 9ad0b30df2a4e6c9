/*
 * Starts the JavaScript side by calling `init` on `NimbrelExtension` with a single object built
 * from the environment, then reports success or the call's error to the completion, dropping
 * whatever value `init` returned.
 */
#include "JavaScript/JavaScriptEnvironment.h"

#include <utility>

#include "JavaScript/JSEngine.h"

namespace nimbrel {

void JSEngine::initializeEnvironment(const JavaScriptEnvironment& environment,
                                     std::function<void(Result<void>)> completion) {
  Dictionary object{{"nimbrelVersion", environment.nimbrelVersion}};
  // The list holds pointers, so looping over it copies no strings; a text is copied when it is
  // set.
  for (const auto& [key, text] :
       {std::pair{"extensionName", &environment.extensionName},
        std::pair{"locale", &environment.locale}, std::pair{"timeZone", &environment.timeZone},
        std::pair{"launcherVersion", &environment.launcherVersion}}) {
    if (!text->empty()) object.set(key, *text);
  }
  const Value::Array arguments{Value(std::move(object))};
  (void)call("NimbrelExtension", "init", arguments,
             [completion = std::move(completion)](const Result<Value>& result) {
               // Calling an empty `std::function` throws, so a caller may pass none.
               if (!completion) return;
               if (result.ok()) {
                 completion(success());
               } else {
                 completion(result.error());
               }
             });
}

}  // namespace nimbrel

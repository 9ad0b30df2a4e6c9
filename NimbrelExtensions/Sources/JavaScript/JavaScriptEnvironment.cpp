/*
 * Starts an extension by calling its `init` with one plain object that carries the native API
 * version, and reduces the outcome of that call to success or an error.
 */
#include "JavaScript/JavaScriptEnvironment.h"

#include <utility>

#include "JavaScript/JSEngine.h"

namespace nimbrel {

void JSEngine::initializeEnvironment(const JavaScriptEnvironment& environment,
                                     std::function<void(Result<void>)> completion) {
  const Value::Array arguments{Dictionary{{"nimbrelVersion", environment.nimbrelVersion}}};
  (void)call("NimbrelExtension", "init", arguments,
             [completion = std::move(completion)](const Result<Value>& result) {
               // Calling an empty `std::function` would throw, so a caller that wants no answer
               // may pass none.
               if (!completion) return;
               if (result.ok()) {
                 completion(success());
               } else {
                 completion(result.error());
               }
             });
}

}  // namespace nimbrel

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "API/ExtensionDataNamespaces.h"
#include "API/PreferenceValues.h"
#include "Errors/NimbrelError.h"
#include "ExtensionsLogging/ExtensionsCategory.h"

namespace nimbrel {
namespace {

constinit ExtensionsFileLogger logger;

// The observation of the running extension's preferences: the values and
// the store observers of the last "values" call with a callback, kept for
// as long as the namespace lives or until the next such call.
class PreferencesHolder {
 public:
  PreferencesHolder(std::shared_ptr<RunningExtension> running, ExtensionDataOptions options)
      : running_(std::move(running)), options_(std::move(options)) {}

  Result<std::shared_ptr<PreferenceValues>> open() const {
    const std::optional<std::string> name = running_->name();
    if (!name) return NimbrelError("preferences are read before an extension was started");
    auto opened = PreferenceValues::open(*name, running_->preferences(), options_.secrets,
                                         options_.directory);
    if (!opened) return opened.error();
    return std::shared_ptr<PreferenceValues>(std::move(*opened));
  }

  bool declaresAny() const { return !running_->preferences().empty(); }

  // Sends every later change of `values` to `events` as a "changed" event.
  void watch(const std::shared_ptr<PreferenceValues>& values, CallEvents events) {
    std::weak_ptr<PreferenceValues> weakValues = values;
    auto observers = values->observe([weakValues, events](const std::string& name) {
      auto current = weakValues.lock();
      if (!current || !events) return;
      std::vector<Error> unreadable;
      auto all = current->values(&unreadable);
      for (const Error& error : unreadable) logger->warning(error.localizedDescription());
      if (!all) {
        events(all.error());
        return;
      }
      events(CallbackParameters(
          "changed",
          Value(Dictionary{{"values", std::move(*all)}, {"changed", Value::Array{name}}}),
          CallbackMode::keepAlive));
    });
    std::lock_guard lock(mutex_);
    observers_ = std::move(observers);
    watched_ = values;
  }

 private:
  std::shared_ptr<RunningExtension> running_;
  ExtensionDataOptions options_;
  std::mutex mutex_;
  std::shared_ptr<PreferenceValues> watched_;
  std::vector<std::unique_ptr<KeyObserver>> observers_;
};

}  // namespace

ExtensionNamespace preferencesNamespace(std::shared_ptr<RunningExtension> running,
                                        ExtensionDataOptions options) {
  auto holder = std::make_shared<PreferencesHolder>(std::move(running), std::move(options));
  return {"preferences",
          {{"values", [holder](NamespaceRequest request) {
              // Nothing declared, nothing to read: no store is made for it.
              if (!holder->declaresAny()) {
                request.answer(Value(Dictionary{{"values", Dictionary{}}}));
                return;
              }
              CallEvents events = request.events();
              // A password is read from the keyring, which may take a while.
              std::move(request).answerFromWorker([holder, events]() -> Result<Value> {
                auto values = holder->open();
                if (!values) return values.error();
                std::vector<Error> unreadable;
                auto all = (*values)->values(&unreadable);
                if (!all) return all.error();
                // The reason only: a failure never carries a value.
                for (const Error& error : unreadable) logger->warning(error.localizedDescription());
                if (events) holder->watch(*values, events);
                return Value(Dictionary{{"values", std::move(*all)}});
              });
            }}}};
}

}  // namespace nimbrel

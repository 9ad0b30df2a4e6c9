#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "API/ExtensionDataNamespaces.h"
#include "API/ExtensionStorage.h"
#include "Errors/NimbrelError.h"

namespace nimbrel {
namespace {

// The storage of the running extension, opened once per name; shared by
// the namespace's methods.
class StorageHolder {
 public:
  StorageHolder(std::shared_ptr<RunningExtension> running, ExtensionDataOptions options)
      : running_(std::move(running)), options_(std::move(options)) {}

  Result<std::shared_ptr<ExtensionStorage>> storage() {
    const std::optional<std::string> name = running_->name();
    if (!name) return NimbrelError("storage is used before an extension was started");
    std::lock_guard lock(mutex_);
    if (storage_ && storage_->extensionName() == *name) return storage_;
    auto opened = ExtensionStorage::open(
        *name, options_.storageQuotaBytes.value_or(ExtensionStorage::configuredQuota()),
        options_.directory);
    if (!opened) return opened.error();
    storage_ = std::move(*opened);
    return storage_;
  }

 private:
  std::shared_ptr<RunningExtension> running_;
  ExtensionDataOptions options_;
  std::mutex mutex_;
  std::shared_ptr<ExtensionStorage> storage_;
};

// The string under `name` in the call's arguments.
Result<std::string> stringArgument(const NamespaceRequest& request, const char* name) {
  const Value* value = request.arguments().find(name);
  if (value == nullptr || value->stringValue() == nullptr) {
    return NimbrelError(request.call().nameSpace + "." + request.call().method +
                        " needs a string \"" + name + "\"");
  }
  return *value->stringValue();
}

using StorageMethod =
    std::function<Result<Value>(ExtensionStorage& storage, const NamespaceRequest& request)>;

NamespaceMethod method(std::shared_ptr<StorageHolder> holder, StorageMethod body) {
  return [holder = std::move(holder), body = std::move(body)](NamespaceRequest request) {
    auto storage = holder->storage();
    if (!storage) {
      request.answer(storage.error());
      return;
    }
    request.answer(body(**storage, request));
  };
}

}  // namespace

ExtensionNamespace storageNamespace(std::shared_ptr<RunningExtension> running,
                                    ExtensionDataOptions options) {
  auto holder = std::make_shared<StorageHolder>(std::move(running), std::move(options));
  return {"storage",
          {{"get",
            method(holder,
                   [](ExtensionStorage& storage, const NamespaceRequest& request) -> Result<Value> {
                     auto key = stringArgument(request, "key");
                     if (!key) return key.error();
                     auto json = storage.get(*key);
                     if (!json) return json.error();
                     // A link answer is never null: absence is an empty object.
                     if (!*json) return Value(Dictionary{});
                     return Value(Dictionary{{"json", std::move(**json)}});
                   })},
           {"set",
            method(holder,
                   [](ExtensionStorage& storage, const NamespaceRequest& request) -> Result<Value> {
                     auto key = stringArgument(request, "key");
                     if (!key) return key.error();
                     auto json = stringArgument(request, "json");
                     if (!json) return json.error();
                     if (auto stored = storage.set(*key, *json); !stored) {
                       return stored.error();
                     }
                     return Value(true);
                   })},
           {"remove",
            method(holder,
                   [](ExtensionStorage& storage, const NamespaceRequest& request) -> Result<Value> {
                     auto key = stringArgument(request, "key");
                     if (!key) return key.error();
                     if (auto removed = storage.remove(*key); !removed) {
                       return removed.error();
                     }
                     return Value(true);
                   })},
           {"keys", method(holder,
                           [](ExtensionStorage& storage, const NamespaceRequest&) -> Result<Value> {
                             auto keys = storage.keys();
                             if (!keys) return keys.error();
                             Value::Array names;
                             for (auto& key : *keys) names.emplace_back(std::move(key));
                             return Value(std::move(names));
                           })},
           {"clear",
            method(holder, [](ExtensionStorage& storage, const NamespaceRequest&) -> Result<Value> {
              auto cleared = storage.clear();
              if (!cleared) return cleared.error();
              return Value(static_cast<std::int64_t>(*cleared));
            })}}};
}

}  // namespace nimbrel

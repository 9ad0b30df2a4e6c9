/*
 * Registers a callback under one or more notification names and ties the registrations to a single
 * token. The single-name form forwards a one-element list, so both share one path.
 */
#include "Observation/NotificationObservation.h"

#include <memory>
#include <optional>
#include <utility>

#include "Notifications/NotificationCenter.h"

namespace nimbrel {

AnyCancellable observeNotification(std::string name, const void* object,
                                   std::function<void(const Notification&)> callback) {
  return observeNotifications(std::vector<std::string>{std::move(name)}, object,
                              std::move(callback));
}

AnyCancellable observeNotifications(const std::vector<std::string>& names, const void* object,
                                    std::function<void(const Notification&)> callback) {
  // The cancel block must be copyable, the centre's tokens are move-only.
  auto observers = std::make_shared<std::vector<NotificationObserver>>();
  observers->reserve(names.size());
  // A name listed twice is registered twice; an empty list yields a token with nothing to end.
  for (const std::string& name : names) {
    observers->push_back(
        NotificationCenter::defaultCenter().addObserver(name, object, std::nullopt, callback));
  }
  // The block's capture owns the registrations, keeping them alive until the token has run it.
  return AnyCancellable([observers] {
    for (NotificationObserver& observer : *observers) observer.cancel();
  });
}

}  // namespace nimbrel

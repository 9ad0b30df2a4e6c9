/*
 * Delivers posted notifications to registered callbacks, directly or through a dispatch queue. The
 * centre keeps its registrations in a mutex-guarded list, in the order they were added. A post
 * copies the matching ones out under the lock and delivers after releasing it. Cancelling a token
 * therefore does two things: it clears the registration's active flag, which stops deliveries
 * already copied out or queued, and it takes the registration off the list, which hides it from
 * later posts.
 */
#include "Notifications/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace nimbrel {

namespace notifications_detail {

// One observation. Shared between the centre's list, the token and any
// delivery waiting on a queue, so a queued delivery can see that the token
// was cancelled after it was submitted.
struct Registration {
  std::optional<std::string> name;
  const void* object = nullptr;
  std::optional<DispatchQueue> queue;
  NotificationCenter::Callback callback;
  // Cleared once by cancel and never set again. Each delivery reads it just before the call.
  std::atomic<bool> active{true};

  bool matches(const Notification& notification) const {
    if (name && *name != notification.name) return false;
    return object == nullptr || object == notification.object;
  }
};

// Owned by the centre, while tokens hold only weak references to it, so a token can tell that its
// centre is gone.
struct CenterState {
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<Registration>> registrations;

  // Looks the registration up by identity, not by contents, so two observers with the same name
  // and sender stay distinct. Does nothing if it is no longer listed.
  void remove(const std::shared_ptr<Registration>& registration) {
    std::lock_guard lock(mutex);
    auto found = std::find(registrations.begin(), registrations.end(), registration);
    if (found != registrations.end()) registrations.erase(found);
  }
};

}  // namespace notifications_detail

using notifications_detail::CenterState;
using notifications_detail::Registration;

NotificationObserver::NotificationObserver(std::weak_ptr<CenterState> center,
                                           std::shared_ptr<Registration> registration)
    : center_(std::move(center)), registration_(std::move(registration)) {}

NotificationObserver::~NotificationObserver() { cancel(); }

NotificationObserver::NotificationObserver(NotificationObserver&& other) noexcept
    : center_(std::move(other.center_)), registration_(std::move(other.registration_)) {}

NotificationObserver& NotificationObserver::operator=(NotificationObserver&& other) noexcept {
  // Without this test, assigning a token to itself would cancel its own observation.
  if (this != &other) {
    // The token's previous observation ends here; otherwise it would stay registered with nothing
    // left to cancel it.
    cancel();
    center_ = std::move(other.center_);
    registration_ = std::move(other.registration_);
  }
  return *this;
}

void NotificationObserver::cancel() {
  // Taking the pointer out first makes a second call return early. The local copy also keeps the
  // registration alive past remove, so the callback and whatever it captured are not destroyed
  // while the centre's mutex is held.
  std::shared_ptr<Registration> registration = std::move(registration_);
  registration_.reset();
  if (!registration) return;
  // Removal alone would not be enough, because a post under way may already hold its own copy of
  // this registration.
  registration->active.store(false, std::memory_order_release);
  if (auto center = center_.lock()) center->remove(registration);
  center_.reset();
}

bool NotificationObserver::isActive() const {
  return registration_ && registration_->active.load(std::memory_order_acquire);
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<CenterState>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: observers in other static objects may still cancel
  // (harmlessly, through their weak reference) while the process exits.
  static NotificationCenter* const center = new NotificationCenter();
  return *center;
}

NotificationObserver NotificationCenter::addObserver(std::optional<std::string> name,
                                                     const void* object,
                                                     std::optional<DispatchQueue> queue,
                                                     Callback callback) {
  auto registration = std::make_shared<Registration>();
  registration->name = std::move(name);
  registration->object = object;
  registration->queue = std::move(queue);
  registration->callback = std::move(callback);
  {
    // The lock covers just the insertion; the registration is filled in completely before another
    // thread can see it.
    std::lock_guard lock(state_->mutex);
    state_->registrations.push_back(registration);
  }
  return NotificationObserver(state_, std::move(registration));
}

void NotificationCenter::post(const Notification& notification) {
  // Callbacks run outside the lock, so they may post, observe or cancel.
  std::vector<std::shared_ptr<Registration>> matching;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& registration : state_->registrations) {
      if (registration->matches(notification)) matching.push_back(registration);
    }
  }
  for (const auto& registration : matching) {
    if (registration->queue) {
      // The task captures its own copies, since the caller's notification may be gone when it runs
      // and the token may have dropped the registration.
      registration->queue->async([registration, notification] {
        // Tested when the task runs, not when it is submitted, so a cancellation in between still
        // takes effect.
        if (registration->active.load(std::memory_order_acquire)) {
          registration->callback(notification);
        }
      });
    } else if (registration->active.load(std::memory_order_acquire)) {
      registration->callback(notification);
    }
  }
}

void NotificationCenter::post(std::string name, const void* object, Dictionary userInfo) {
  post(Notification{std::move(name), object, std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(state_->mutex);
  // A cancelled observation is no longer counted, even while deliveries to it still wait on a
  // queue.
  return state_->registrations.size();
}

}  // namespace nimbrel

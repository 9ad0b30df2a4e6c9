#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Dispatch/DispatchQueue.h"
#include "Notifications/Notification.h"

namespace nimbrel {

namespace notifications_detail {
struct CenterState;
struct Registration;
}  // namespace notifications_detail

// Ends one observation of a `NotificationCenter` when cancelled or destroyed.
// Move-only. Once `cancel()` (or the destructor) has returned, the observer
// is not called again, neither by later posts nor by deliveries still waiting
// on its queue; only a call already under way on another thread finishes.
// It does not wait for that call, so cancelling from inside the observer's
// own callback (or while holding a lock the callback takes) is safe.
// Outliving its centre is harmless. Any thread.
class NotificationObserver {
 public:
  NotificationObserver() = default;
  ~NotificationObserver();
  NotificationObserver(NotificationObserver&& other) noexcept;
  NotificationObserver& operator=(NotificationObserver&& other) noexcept;
  NotificationObserver(const NotificationObserver&) = delete;
  NotificationObserver& operator=(const NotificationObserver&) = delete;

  // Removes the observation; later calls do nothing.
  void cancel();
  // False for a default-made or cancelled token.
  bool isActive() const;

 private:
  friend class NotificationCenter;
  NotificationObserver(std::weak_ptr<notifications_detail::CenterState> center,
                       std::shared_ptr<notifications_detail::Registration> registration);

  std::weak_ptr<notifications_detail::CenterState> center_;
  std::shared_ptr<notifications_detail::Registration> registration_;
};

// An in-process broadcaster of named notifications. Observers register for a
// name (or every name) and a sender (or any sender); posting hands the
// notification to each matching observer. Every operation is safe from any
// thread, also from inside an observer's callback.
class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process's shared centre; lives for the process.
  static NotificationCenter& defaultCenter();

  // Registers `callback` for notifications named `name` (absent: any name)
  // about `object` (null: any sender). Without a queue the callback runs
  // synchronously on the posting thread, inside `post`; with one, each
  // delivery is submitted asynchronously to it, in posting order. Observers
  // registered while a post is delivering do not receive that post. The
  // observation lasts until the returned token is cancelled or destroyed.
  [[nodiscard]] NotificationObserver addObserver(std::optional<std::string> name,
                                                 const void* object,
                                                 std::optional<DispatchQueue> queue,
                                                 Callback callback);

  // Hands `notification` to every matching observer, in registration order:
  // synchronously to those without a queue (before `post` returns), by
  // asynchronous submission to the others.
  void post(const Notification& notification);
  void post(std::string name, const void* object = nullptr, Dictionary userInfo = {});

  // The number of live observations; for tests and diagnostics.
  std::size_t observerCount() const;

 private:
  std::shared_ptr<notifications_detail::CenterState> state_;
};

}  // namespace nimbrel

#include "Link/Listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Foundation/SystemError.h"
#include "Link/IdleMonitor.h"
#include "Link/LinkDiagnostics.h"
#include "Link/ProcessActivity.h"
#include "Link/ServiceActivation.h"
#include "Link/UnixSocket.h"

namespace nimbrel {

struct Listener::Core : std::enable_shared_from_this<Listener::Core> {
  Core(UniqueFd listeningSocket, UniqueFd wakeEvent, std::string name, ListenerOptions settings)
      : listening(std::move(listeningSocket)),
        wake(std::move(wakeEvent)),
        label(std::move(name)),
        options(std::move(settings)),
        queue("link.listener." + label) {}

  // An eventfd adds up what is written, so several wake-ups before the loop reads merge into one.
  // The result can be ignored: a write that fails because the counter is full finds the descriptor
  // readable already.
  void wakeUp() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake.get(), &one, sizeof one);
  }

  void run();
  void accept(UniqueFd socket);
  bool hasPendingConnection() const;

  UniqueFd listening;
  UniqueFd wake;
  const std::string label;
  const ListenerOptions options;
  const DispatchQueue queue;

  std::atomic<std::size_t> connections{0};
  // Bumped by every connection and activity change, so the idle clock
  // restarts even after a change too brief to show in the counts.
  std::atomic<std::uint64_t> changes{0};
  std::atomic<bool> stopRequested{false};
  std::uint64_t accepted = 0;                                              // listener thread only
  std::optional<std::chrono::steady_clock::time_point> acceptPausedUntil;  // listener thread only

  std::mutex mutex;
  ListenerDelegate* delegate = nullptr;
  Listener* owner = nullptr;
  std::thread thread;
  bool resumed = false;
  std::uint64_t activityObserver = 0;
};

namespace {

// How long accepting pauses after running out of descriptors.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

void defaultIdleExit() {
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace

ListenerOptions ListenerOptions::fromEnvironment() {
  ListenerOptions options;
  if (const char* text = std::getenv("NIMBREL_IDLE_EXIT_SECONDS")) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // The whole text must be a finite number: "1.5" gives 1500 ms, while "5s", an empty text,
    // "inf" and "-1" are ignored and leave the default period in place.
    if (end != text && *end == '\0' && std::isfinite(seconds) && seconds >= 0) {
      options.idlePeriod = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(seconds));
    }
  }
  return options;
}

Result<std::unique_ptr<Listener>> Listener::forService(std::string_view name,
                                                       ListenerOptions options) {
  // A socket handed over by activation wins; the name then serves just as the label and nothing is
  // bound.
  UniqueFd listening = takeActivatedListenSocket();
  if (!listening) {
    auto bound = listenOnServiceSocket(name);
    if (!bound) return bound.error();
    listening = std::move(bound).value();
  }
  return make(std::move(listening), std::string(name), std::move(options));
}

std::unique_ptr<Listener> Listener::make(UniqueFd listening, std::string label,
                                         ListenerOptions options) {
  (void)setNonBlocking(listening.get());
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // Without this descriptor the loop could not be told to stop or to recount, so there is no way
  // to go on.
  if (!wake) fatalError("eventfd failed: " + SystemError::fromErrno("eventfd").description());
  auto core = std::make_shared<Core>(std::move(listening), std::move(wake), std::move(label),
                                     std::move(options));
  return std::unique_ptr<Listener>(new Listener(std::move(core)));
}

Listener::Listener(std::shared_ptr<Core> core) : core_(std::move(core)) {
  std::lock_guard lock(core_->mutex);
  core_->owner = this;
}

Listener::~Listener() {
  // Stops the thread first, so that the pointers are not cleared under a running delegate call. If
  // this runs on the listener's thread, the loop goes on a little longer and finds null under the
  // lock.
  invalidate();
  std::lock_guard lock(core_->mutex);
  core_->owner = nullptr;
  core_->delegate = nullptr;
}

void Listener::setDelegate(ListenerDelegate* delegate) {
  std::lock_guard lock(core_->mutex);
  core_->delegate = delegate;
}

void Listener::resume() {
  std::lock_guard lock(core_->mutex);
  // A second resume must not get past here, as assigning over a joinable std::thread ends the
  // process. Holding the lock from this check to the thread's start means a concurrent invalidate
  // is either seen here or waits and then finds the thread to join.
  if (core_->resumed || core_->stopRequested.load()) return;
  core_->resumed = true;
  // Weak, so that the registered observer does not keep the Core alive.
  std::weak_ptr<Core> weak = core_;
  core_->activityObserver = ProcessActivity::addObserver([weak](std::size_t) {
    if (auto core = weak.lock()) {
      core->changes.fetch_add(1);
      core->wakeUp();
    }
  });
  // The thread holds its own reference to the Core, which it needs when invalidate detaches it.
  core_->thread = std::thread([core = core_] { core->run(); });
}

void Listener::invalidate() {
  if (core_->stopRequested.exchange(true)) return;
  core_->wakeUp();
  std::thread thread;
  {
    std::lock_guard lock(core_->mutex);
    thread = std::move(core_->thread);
    if (core_->activityObserver != 0) ProcessActivity::removeObserver(core_->activityObserver);
    core_->activityObserver = 0;
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    // Called from the delegate or the idle action: the socket closes now,
    // before an action that ends the process gets to the end.
    thread.detach();
    core_->listening.reset();
  } else {
    thread.join();
  }
}

std::size_t Listener::connectionCount() const { return core_->connections.load(); }

const std::string& Listener::label() const { return core_->label; }

bool Listener::Core::hasPendingConnection() const {
  // The zero timeout makes this a look without waiting; a failed poll counts as nothing pending.
  pollfd fd{listening.get(), POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

void Listener::Core::run() {
  using SteadyClock = IdleMonitor::Clock;
  IdleMonitor monitor(options.idlePeriod.value_or(SteadyClock::duration::zero()),
                      SteadyClock::now());
  std::uint64_t seenChanges = changes.load();
  for (;;) {
    const auto now = SteadyClock::now();
    monitor.setConnectionCount(connections.load(), now);
    monitor.setActivityCount(ProcessActivity::activeCount(), now);
    if (const auto current = changes.load(); current != seenChanges) {
      seenChanges = current;
      monitor.touch(now);
    }
    if (options.idlePeriod && monitor.isDue(now)) {
      // A client that connected just now sits in the backlog: serve it
      // rather than exit under it.
      if (!hasPendingConnection()) {
        monitor.fired();
        reportLinkDiagnostic({LinkDiagnostic::Level::info, "Idle exit", {{"service", label}}});
        if (options.idleExitAction) {
          options.idleExitAction();
        } else {
          defaultIdleExit();
        }
        continue;
      }
    }
    std::optional<SteadyClock::time_point> wakeAt;
    if (auto deadline = monitor.deadline(); deadline && options.idlePeriod) wakeAt = *deadline;
    const bool acceptPaused = acceptPausedUntil && now < *acceptPausedUntil;
    if (acceptPaused && (!wakeAt || *acceptPausedUntil < *wakeAt)) wakeAt = *acceptPausedUntil;
    int timeout = -1;
    if (wakeAt) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
    }
    // While accepting is paused the listening socket stays out of the poll
    // set, else its pending connection would wake the loop at once, again
    // and again.
    pollfd fds[2] = {{acceptPaused ? -1 : listening.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0) {
      if (errno == EINTR) continue;
      fatalError("poll failed: " + SystemError::fromErrno("poll").description());
    }
    if (fds[1].revents != 0) {
      std::uint64_t count;
      [[maybe_unused]] auto drained = ::read(wake.get(), &count, sizeof count);
    }
    if (stopRequested.load()) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    while (!stopRequested.load()) {
      const int fd = ::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors or memory: the connection stays in the
          // backlog; try again a little later instead of spinning.
          acceptPausedUntil = SteadyClock::now() + kAcceptRetryDelay;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          reportLinkDiagnostic(
              {LinkDiagnostic::Level::error,
               "Accept failed",
               {{"service", label}, {"error", SystemError::fromErrno("accept").description()}}});
        }
        break;
      }
      accept(UniqueFd(fd));
    }
  }
  listening.reset();
}

void Listener::Core::accept(UniqueFd socket) {
  auto uid = peerUid(socket.get());
  const uid_t ownUid = ::geteuid();
  // A uid that cannot be read is refused like a foreign one.
  if (!uid || *uid != ownUid) {
    reportLinkDiagnostic({LinkDiagnostic::Level::error,
                          "Peer refused",
                          {{"service", label},
                           {"peer uid", uid ? std::to_string(*uid) : uid.error().description()},
                           {"expected uid", std::to_string(ownUid)}}});
    return;  // closes the socket
  }
  auto connection = Connection::make(
      std::move(socket), Connection::Role::accepted,
      Connection::Options{options.maximumMessageSize, label + "#" + std::to_string(++accepted)});
  // Counted before the end observer is set, so that its decrement cannot take the unsigned count
  // below zero.
  connections.fetch_add(1);
  changes.fetch_add(1);
  // Holds the Core strongly, as open connections go on after their Listener is gone.
  connection->setEndObserver([core = shared_from_this()] {
    core->connections.fetch_sub(1);
    core->changes.fetch_add(1);
    core->wakeUp();
  });
  ListenerDelegate* currentDelegate;
  Listener* listener;
  {
    std::lock_guard lock(mutex);
    currentDelegate = delegate;
    listener = owner;
  }
  // Not under the lock: the delegate may call back into the listener. The
  // owner cannot go away meanwhile, as its destructor waits for this thread.
  bool taken = false;
  if (currentDelegate != nullptr && listener != nullptr) {
    // sync waits for the delegate's answer, which keeps the captured references valid and holds
    // back the next accept until this connection is decided.
    queue.sync([&] { taken = currentDelegate->shouldAcceptNewConnection(*listener, connection); });
  }
  if (!taken) connection->invalidate();
}

}  // namespace nimbrel

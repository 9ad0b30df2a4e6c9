/*
 * Connects a `NamespaceRegistry` to the host's view and handlers. The constructor registers the
 * built-in namespaces with lambdas that read the members only when a call arrives, so handlers set
 * after construction still take effect; those reads take no lock, hence the rule to set them
 * before dispatching. Calls enter through `dispatchMessage`; lists end at the view while it is
 * alive, and events and greetings go to their handler or, without one, to the log.
 */
#include "API/NimbrelAPI.h"

#include <utility>

#include "API/BuiltInNamespaces.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "ExtensionsLogging/RecordText.h"

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;
}  // namespace

NimbrelAPI::NimbrelAPI(std::shared_ptr<NimbrelAppManager> appManager,
                       std::weak_ptr<NimbrelExtensionView> view, DispatchQueue worker)
    : appManager_(std::move(appManager)), view_(std::move(view)), registry_(std::move(worker)) {
  registry_.add(debugNamespace());
  // The registry lives and dies with this object.
  registry_.add(uiNamespace({.present =
                                 [this](ListPresentation presentation) {
                                   // The locked pointer keeps the view alive until `present`
                                   // returns, even if its other owners let go meanwhile.
                                   if (auto shownIn = view_.lock()) {
                                     shownIn->present(std::move(presentation));
                                   }
                                 },
                             .update =
                                 [this](List list) {
                                   if (auto shownIn = view_.lock())
                                     shownIn->updateList(std::move(list));
                                 }}));
  registry_.add(
      extensionEventsNamespace([this](const ExtensionEvent& event) { handleExtensionEvent(event); },
                               [this](const ServiceGreeting& greeting) {
                                 if (greetingHandler_) {
                                   greetingHandler_(greeting);
                                 } else {
                                   logger->debug("Extension host version " + greeting.version);
                                 }
                                 // Read at each greeting; empty until `setServiceGreetingHandler`
                                 // has set it.
                                 return hostVersion_;
                               }));
  logger->info("init");
}

NimbrelAPI::~NimbrelAPI() { logger->info("deinit"); }

void NimbrelAPI::ping() const { logger->info("pong"); }

void NimbrelAPI::setExtensionEventHandler(ExtensionEventHandler handler) {
  extensionEventHandler_ = std::move(handler);
}

void NimbrelAPI::setServiceGreetingHandler(std::string hostVersion,
                                           std::function<void(const ServiceGreeting&)> handler) {
  hostVersion_ = std::move(hostVersion);
  greetingHandler_ = std::move(handler);
}

void NimbrelAPI::registerNamespace(ExtensionNamespace space) { registry_.add(std::move(space)); }

void NimbrelAPI::onExtensionEnded(std::function<void()> observer) {
  // Empty observers are dropped here because `extensionEnded` calls each one unchecked, and
  // calling an empty `std::function` throws.
  if (observer) endObservers_.push_back(std::move(observer));
}

void NimbrelAPI::extensionEnded() const {
  for (const auto& observer : endObservers_) observer();
}

void NimbrelAPI::handleExtensionEvent(const ExtensionEvent& event) const {
  // A handler takes over every kind of event, failures included, so nothing is logged here once
  // one is set.
  if (extensionEventHandler_) {
    extensionEventHandler_(event);
  } else if (event.kind == ExtensionEvent::Kind::failed) {
    logger->error("Extension failed: " + recordText(event.message));
  } else if (event.kind == ExtensionEvent::Kind::idle) {
    logger->debug("Extension idle");
  } else {
    // The level only becomes part of the text: "warn" gives "Extension console.warn: ...", still
    // logged at info.
    logger->info("Extension console." + event.level + ": " + recordText(event.message));
  }
}

void NimbrelAPI::showList(std::vector<ListItem> items, ListFilter filter, ListAction action) const {
  auto view = view_.lock();
  if (!view) return;
  if (action) {
    view->showListWithAction(std::move(items), std::move(filter), std::move(action));
  } else {
    view->showList(std::move(items), std::move(filter));
  }
}

void NimbrelAPI::dispatchMessage(ExtensionCall call, Callback callback,
                                 Completion completion) const {
  registry_.dispatch(std::move(call), std::move(callback), std::move(completion));
}

}  // namespace nimbrel

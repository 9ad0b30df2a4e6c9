#include <string>
#include <utility>

#include "API/BuiltInNamespaces.h"
#include "API/ListModel.h"
#include "Coding/Encoder.h"
#include "Errors/NimbrelError.h"

namespace nimbrel {
namespace {

void showList(const ListPresenter& presenter, NamespaceRequest request) {
  auto list = listFromArguments(request.arguments());
  if (!list) {
    // Not logged, like every other malformed list; the failure tells the extension.
    request.answer(NimbrelError("Malformed items for " + request.call().signature()));
    return;
  }
  const CallEvents& events = request.events();
  ListPresentation presentation;
  // The presence of "filter" decides, whatever its value; a list the host
  // filters sends no text to the extension.
  if (request.callbackInfo().contains("filter") && !list->filtersOnHost()) {
    presentation.filter = [events](const std::string& text) {
      if (events) events(CallbackParameters("filter", Value(text), CallbackMode::once));
    };
  }
  // With "action", the item the user chooses comes back as an "action"
  // event carrying the item, with the chosen action's id under "action"
  // when the item has actions.
  if (request.callbackInfo().contains("action")) {
    presentation.action = [events](const ListItem& item, const std::string& actionID) {
      Encoder encoder;
      if (!events || !item.encode(encoder).ok()) return;
      Value row = encoder.takeValue();
      if (!item.actions.empty() && row.dictionaryValue() != nullptr) {
        row.dictionaryValue()->set("action", Value(actionID));
      }
      events(CallbackParameters("action", std::move(row), CallbackMode::once));
    };
  }
  presentation.list = std::move(*list);
  if (presenter.present) presenter.present(std::move(presentation));
  request.answer(Value(true));
}

void updateList(const ListPresenter& presenter, NamespaceRequest request) {
  auto list = listFromArguments(request.arguments());
  if (!list) {
    request.answer(NimbrelError("Malformed items for " + request.call().signature()));
    return;
  }
  if (presenter.update) presenter.update(std::move(*list));
  request.answer(Value(true));
}

}  // namespace

ExtensionNamespace uiNamespace(ListPresenter presenter) {
  return {"ui",
          {{"showList",
            [presenter](NamespaceRequest request) { showList(presenter, std::move(request)); }},
           {"updateList",
            [presenter](NamespaceRequest request) { updateList(presenter, std::move(request)); }},
           {"ping", answerUnhandled},
           {"log", answerUnhandled}}};
}

}  // namespace nimbrel

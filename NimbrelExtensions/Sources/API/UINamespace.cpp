#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "API/BuiltInNamespaces.h"
#include "Errors/NimbrelError.h"

namespace nimbrel {
namespace {

// The rows of "items": every dictionary element with string "id", "title"
// and "subtitle", in order; other elements are skipped. Nothing when "items"
// is missing or is not an array of dictionaries.
std::optional<std::vector<ListItem>> listItems(const Dictionary& arguments) {
  const Value* items = arguments.find("items");
  if (items == nullptr || items->arrayValue() == nullptr) return std::nullopt;
  std::vector<ListItem> list;
  for (const Value& element : *items->arrayValue()) {
    const Dictionary* row = element.dictionaryValue();
    if (row == nullptr) return std::nullopt;
    const Value* id = row->find("id");
    const Value* title = row->find("title");
    const Value* subtitle = row->find("subtitle");
    if (id == nullptr || title == nullptr || subtitle == nullptr) continue;
    if (!id->stringValue() || !title->stringValue() || !subtitle->stringValue()) continue;
    list.push_back({*id->stringValue(), *title->stringValue(), *subtitle->stringValue()});
  }
  return list;
}

void showList(const ListShower& show, NamespaceRequest request) {
  auto items = listItems(request.arguments());
  if (!items) {
    // Not logged, like every other malformed list; the failure tells the extension.
    request.answer(NimbrelError("Malformed items for " + request.call().signature()));
    return;
  }
  const CallEvents& events = request.events();
  // The presence of "filter" decides, whatever its value.
  ListFilter filter = [](const std::string&) {};
  if (request.callbackInfo().contains("filter")) {
    filter = [events](const std::string& text) {
      if (events) events(CallbackParameters("filter", Value(text), CallbackMode::once));
    };
  }
  // With "action", the item the user chooses comes back as an "action"
  // event carrying the item.
  ListAction action;
  if (request.callbackInfo().contains("action")) {
    action = [events](const ListItem& item) {
      Dictionary row;
      row.set("id", Value(item.id));
      row.set("title", Value(item.title));
      row.set("subtitle", Value(item.subtitle));
      if (events) events(CallbackParameters("action", Value(std::move(row)), CallbackMode::once));
    };
  }
  show(std::move(*items), std::move(filter), std::move(action));
  request.answer(Value(true));
}

}  // namespace

ExtensionNamespace uiNamespace(ListShower show) {
  return {"ui",
          {{"showList", [show = std::move(show)](
                            NamespaceRequest request) { showList(show, std::move(request)); }},
           {"ping", answerUnhandled},
           {"log", answerUnhandled}}};
}

}  // namespace nimbrel

/*
 * Stores an item's representations as a vector of type and bytes pairs, searched linearly.
 * `setData` keeps each type unique, so the first match in `data` is the only one, and the string
 * methods convert bytes without checking their encoding.
 */
#include "Pasteboard/PasteboardItem.h"

namespace nimbrel {

void PasteboardItem::setData(std::string_view type, Data bytes) {
  for (auto& [existing, data] : representations_) {
    if (existing == type) {
      // Replacing in place keeps the type's position, and so the order `types` reports.
      data = std::move(bytes);
      return;
    }
  }
  representations_.emplace_back(PasteboardType(type), std::move(bytes));
}

void PasteboardItem::setString(std::string_view type, std::string_view text) {
  setData(type, Data(text.begin(), text.end()));
}

const Data* PasteboardItem::data(std::string_view type) const {
  for (const auto& [existing, data] : representations_) {
    if (existing == type) return &data;
  }
  return nullptr;
}

std::optional<std::string> PasteboardItem::string(std::string_view type) const {
  const Data* bytes = data(type);
  if (bytes == nullptr) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::vector<PasteboardType> PasteboardItem::types() const {
  std::vector<PasteboardType> types;
  types.reserve(representations_.size());
  for (const auto& representation : representations_) types.push_back(representation.first);
  return types;
}

}  // namespace nimbrel

#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Value.h"

namespace nimbrel {

// A type identifier of pasteboard data ("public.utf8-plain-text", ...).
using PasteboardType = std::string;

// The types every writer and reader of the pasteboard agrees on.
inline constexpr std::string_view kPasteboardTypeString = "public.utf8-plain-text";
inline constexpr std::string_view kPasteboardTypeURL = "public.url";
inline constexpr std::string_view kPasteboardTypeFileURL = "public.file-url";
inline constexpr std::string_view kPasteboardTypePNG = "public.png";

// One item on a pasteboard: the same thing in several representations, one
// per type, in the order they were set (the first is the richest the writer
// had). A plain value; copy freely between threads.
class PasteboardItem {
 public:
  // Sets (or replaces, in place) the representation of `type`.
  void setData(std::string_view type, Data bytes);
  void setString(std::string_view type, std::string_view text);

  // The representation of `type`; null when the item has none. The pointer
  // lives until the item changes.
  const Data* data(std::string_view type) const;
  // The representation of `type` as text; absent when there is none.
  std::optional<std::string> string(std::string_view type) const;

  std::vector<PasteboardType> types() const;
  bool empty() const { return representations_.empty(); }

 private:
  std::vector<std::pair<PasteboardType, Data>> representations_;
};

}  // namespace nimbrel

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Calendar/Locale.h"

namespace nimbrel {

// Joins items the way the locale writes a list of alternatives joined by
// "and" ("a, b, and c" in en_US, "a, b and c" in en_GB).
//
// Immutable after construction; `stringFromItems` may be called from any
// number of threads at once. Movable, not copyable; a moved-from
// formatter may only be assigned to or destroyed.
class ListFormatter {
 public:
  explicit ListFormatter(Locale locale = Locale::current());
  ~ListFormatter();
  ListFormatter(ListFormatter&&) noexcept;
  ListFormatter& operator=(ListFormatter&&) noexcept;

  const Locale& locale() const;

  // The joined text; empty for no items or when the engine cannot join them.
  std::string stringFromItems(const std::vector<std::string>& items) const;

  struct Engine;

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace nimbrel

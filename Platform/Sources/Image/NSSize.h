#pragma once

namespace nimbrel {

// A width and a height in points. A plain value.
struct NSSize {
  double width = 0;
  double height = 0;

  bool operator==(const NSSize&) const = default;
};

}  // namespace nimbrel

#pragma once

#include <string>
#include <utility>

#include "Foundation/Value.h"
#include "Image/NSSize.h"

namespace nimbrel {

// A ready image as the application holds it: its encoded bytes ("image/png",
// "image/svg+xml", ...) and the size it is drawn at. Nothing here decodes or
// checks the bytes; whoever draws the image does. A plain value, safe to
// copy between threads.
class NSImage {
 public:
  NSImage(Data data, std::string contentType, NSSize size)
      : data_(std::move(data)), contentType_(std::move(contentType)), size_(size) {}

  const Data& data() const { return data_; }
  const std::string& contentType() const { return contentType_; }
  NSSize size() const { return size_; }

  bool operator==(const NSImage&) const = default;

 private:
  Data data_;
  std::string contentType_;
  NSSize size_;
};

}  // namespace nimbrel

#pragma once

#include <functional>
#include <string>

#include "Foundation/Result.h"
#include "Image/NSImage.h"

namespace nimbrel {

// A source of one image that the application supplies itself (rendered,
// read from an archive, drawn from an icon theme, ...). `ImageResource`
// only stores providers and hands them to whoever shows the image.
class ImageProvider {
 public:
  virtual ~ImageProvider() = default;

  // Names the image this provider supplies: two providers with the same
  // identifier supply the same image, so a cache may key on it. Safe from
  // any thread.
  virtual std::string identifier() const = 0;

  // Produces the image and calls `completion` exactly once, on any thread,
  // with the image or with the error that kept it from being made.
  virtual void provideImage(std::function<void(Result<NSImage>)> completion) const = 0;
};

}  // namespace nimbrel

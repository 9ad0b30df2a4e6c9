#pragma once

#include "Image/NSImage.h"
#include "Images/ImageResource.h"

namespace nimbrel {

// The `image` resource holding a copy of `image`.
inline ImageResource asImageResource(const NSImage& image) { return ImageResource::image(image); }

}  // namespace nimbrel

/*
 * Builds image descriptions and gives the light and dark pair value semantics. The factories wrap
 * their arguments in the matching payload alternative. The pair keeps its two resources on the
 * heap, because a resource can itself contain a pair.
 */
#include "Images/ImageResource.h"

#include <utility>

#include "Foundation/Precondition.h"

namespace nimbrel {

ThemedImage::ThemedImage(ImageResource light, ImageResource dark)
    : light_(std::make_unique<ImageResource>(std::move(light))),
      dark_(std::make_unique<ImageResource>(std::move(dark))) {}

// Copies the resources, not the pointers, recursing when one is itself a pair. `other` must not be
// moved from, since its pointers are then null.
ThemedImage::ThemedImage(const ThemedImage& other)
    : light_(std::make_unique<ImageResource>(*other.light_)),
      dark_(std::make_unique<ImageResource>(*other.dark_)) {}

ThemedImage& ThemedImage::operator=(const ThemedImage& other) {
  // The copy is complete before it is moved in, so a copy that throws leaves this pair unchanged.
  if (this != &other) *this = ThemedImage(other);
  return *this;
}

// A moved-from themed image is only destroyed or assigned to, so the moves
// may leave it without its two resources.
ThemedImage::ThemedImage(ThemedImage&&) noexcept = default;
ThemedImage& ThemedImage::operator=(ThemedImage&&) noexcept = default;
// Defined where `ImageResource` is complete, which `unique_ptr` needs to delete it.
ThemedImage::~ThemedImage() = default;

// Compares the resources behind the pointers, so separately allocated pairs can be equal.
bool ThemedImage::operator==(const ThemedImage& other) const {
  return *light_ == *other.light_ && *dark_ == *other.dark_;
}

ImageResource ImageResource::url(URL url, std::vector<ImageTransform> transforms,
                                 std::optional<NSImage> placeholder,
                                 std::optional<ImageTransition> transition) {
  return ImageResource(
      RemoteImage<URL>{std::move(url), std::move(transforms), std::move(placeholder), transition});
}

ImageResource ImageResource::urlRequest(URLRequest request, std::vector<ImageTransform> transforms,
                                        std::optional<NSImage> placeholder,
                                        std::optional<ImageTransition> transition) {
  return ImageResource(RemoteImage<URLRequest>{std::move(request), std::move(transforms),
                                               std::move(placeholder), transition});
}

ImageResource ImageResource::imageProvider(std::shared_ptr<const ImageProvider> provider) {
  precondition(provider != nullptr, "An image provider resource needs a provider");
  return ImageResource(std::move(provider));
}

ImageResource ImageResource::themedImage(ImageResource light, ImageResource dark) {
  return ImageResource(ThemedImage(std::move(light), std::move(dark)));
}

}  // namespace nimbrel

#pragma once

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "Image/NSImage.h"
#include "Images/ImageProvider.h"
#include "Images/ImageTransform.h"
#include "Images/ImageTransition.h"
#include "URL/URL.h"
#include "URL/URLRequest.h"

namespace nimbrel {

class ImageResource;

// An image to load from the web: what to fetch, the steps applied to the
// loaded image in order, what to show until it is there, and how it then
// appears.
template <typename Source>
struct RemoteImage {
  Source source;
  std::vector<ImageTransform> transforms;
  std::optional<NSImage> placeholder;
  std::optional<ImageTransition> transition;

  bool operator==(const RemoteImage&) const = default;
};

// The two images of a light and a dark appearance. Owns copies of both;
// copying copies them.
class ThemedImage {
 public:
  ThemedImage(ImageResource light, ImageResource dark);
  ThemedImage(const ThemedImage& other);
  ThemedImage& operator=(const ThemedImage& other);
  ThemedImage(ThemedImage&&) noexcept;
  ThemedImage& operator=(ThemedImage&&) noexcept;
  ~ThemedImage();

  const ImageResource& light() const { return *light_; }
  const ImageResource& dark() const { return *dark_; }

  bool operator==(const ThemedImage& other) const;

 private:
  std::unique_ptr<ImageResource> light_;
  std::unique_ptr<ImageResource> dark_;
};

// Where an image comes from and how to present it: a ready image, a URL or
// URL request with transforms, placeholder and transition, an application's
// `ImageProvider`, or a pair of resources for light and dark appearance.
// Only a description: nothing is loaded or decoded here. A value, safe to
// copy between threads; copies share the provider of the `imageProvider`
// case, which must then be safe to use from any thread.
class ImageResource {
 public:
  using Payload = std::variant<NSImage, RemoteImage<URL>, RemoteImage<URLRequest>,
                               std::shared_ptr<const ImageProvider>, ThemedImage>;

  static ImageResource image(NSImage image) { return ImageResource(std::move(image)); }
  static ImageResource url(URL url, std::vector<ImageTransform> transforms = {},
                           std::optional<NSImage> placeholder = std::nullopt,
                           std::optional<ImageTransition> transition = std::nullopt);
  static ImageResource urlRequest(URLRequest request, std::vector<ImageTransform> transforms = {},
                                  std::optional<NSImage> placeholder = std::nullopt,
                                  std::optional<ImageTransition> transition = std::nullopt);
  // `provider` must not be null (a programming error stops the process).
  static ImageResource imageProvider(std::shared_ptr<const ImageProvider> provider);
  static ImageResource themedImage(ImageResource light, ImageResource dark);

  const Payload& payload() const { return payload_; }

  // Providers compare by identity: two resources holding the same provider
  // object are equal, two different providers are not.
  bool operator==(const ImageResource&) const = default;

 private:
  explicit ImageResource(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

}  // namespace nimbrel

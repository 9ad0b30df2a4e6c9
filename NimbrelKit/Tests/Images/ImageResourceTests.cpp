/*
 * Builds image resources through their factory functions and looks inside them through the payload
 * variant. Remote images must keep their source, transforms, placeholder and transition, themed
 * images must survive the loss of the resource they were copied from, and providers must be held
 * by pointer and stay callable.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Images/ImageResource.h"
#include "Images/NSImage+Additions.h"
#include "URL/URLRequest.h"

namespace nimbrel {
namespace {

// The byte in the data is all that tells one test image from another.
NSImage pixel(std::uint8_t value) { return NSImage(Data{value}, "image/png", NSSize{1, 1}); }

// Dereferences the parse result unchecked, so pass only text that parses.
URL url(const char* text) { return *URL::parse(text); }

class FixedProvider final : public ImageProvider {
 public:
  std::string identifier() const override { return "fixed"; }
  void provideImage(std::function<void(Result<NSImage>)> completion) const override {
    // Completes before returning, which lets the test read the result right after the call without
    // waiting.
    completion(pixel(7));
  }
};

TEST(ImageResourceTest, RemoteImagesKeepEveryPartOfTheirDescription) {
  const auto resource =
      ImageResource::url(url("https://example.com/a.png"),
                         {ImageTransform::resize({32, 16}), ImageTransform::roundedCorners(4),
                          ImageTransform::circle()},
                         pixel(1), ImageTransition::fadeIn(0.25));
  const auto* remote = std::get_if<RemoteImage<URL>>(&resource.payload());
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->source.absoluteString(), "https://example.com/a.png");
  ASSERT_EQ(remote->transforms.size(), 3u);
  // Checks by index, so the transforms must also keep the order in which they were given.
  EXPECT_EQ(std::get<ImageTransform::Resize>(remote->transforms[0].payload()).size,
            (NSSize{32, 16}));
  EXPECT_EQ(std::get<ImageTransform::RoundedCorners>(remote->transforms[1].payload()).radius, 4);
  EXPECT_TRUE(std::holds_alternative<ImageTransform::Circle>(remote->transforms[2].payload()));
  EXPECT_EQ(remote->placeholder, pixel(1));
  EXPECT_EQ(remote->transition->duration(), 0.25);

  // Without the optional parts nothing is made up.
  const auto request = ImageResource::urlRequest(URLRequest(url("https://example.com/b.png")));
  // A URL and a URLRequest source are different alternatives of the payload, so each needs its own
  // type here.
  const auto* plain = std::get_if<RemoteImage<URLRequest>>(&request.payload());
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->transforms.empty());
  EXPECT_FALSE(plain->placeholder.has_value());
  EXPECT_FALSE(plain->transition.has_value());
  EXPECT_NE(resource, request);
}

TEST(ImageResourceTest, AThemedCopyOutlivesItsOriginal) {
  // The optional lets the test destroy the original at a chosen point while the copy lives on. The
  // dark side is itself themed, so the copy has to hold up through two levels.
  std::optional<ImageResource> original = ImageResource::themedImage(
      asImageResource(pixel(1)),
      ImageResource::themedImage(asImageResource(pixel(2)), asImageResource(pixel(3))));
  const ImageResource copy = *original;
  original.reset();
  const auto& themed = std::get<ThemedImage>(copy.payload());
  EXPECT_EQ(themed.light(), asImageResource(pixel(1)));
  const auto& nested = std::get<ThemedImage>(themed.dark().payload());
  // Path to the innermost image: dark side of the outer pair, then dark side of the inner pair,
  // which is pixel 3.
  EXPECT_EQ(std::get<NSImage>(nested.dark().payload()), pixel(3));
  EXPECT_NE(themed.light(), themed.dark());
}

TEST(ImageResourceTest, ProvidersArePassedOnAsTheyAre) {
  const auto provider = std::make_shared<FixedProvider>();
  const ImageResource resource = ImageResource::imageProvider(provider);
  const ImageResource copy = resource;
  const auto& held = std::get<std::shared_ptr<const ImageProvider>>(copy.payload());
  EXPECT_EQ(held.get(), provider.get());
  EXPECT_EQ(resource, copy);
  // Providers compare by identity: a second FixedProvider acts the same but is another object, so
  // the resources differ.
  EXPECT_NE(resource, ImageResource::imageProvider(std::make_shared<FixedProvider>()));
  // The optional tells a completion that never ran from one that delivered an error; hence the two
  // dereferences below, one for the optional and one for the Result.
  std::optional<Result<NSImage>> delivered;
  held->provideImage([&](Result<NSImage> image) { delivered = std::move(image); });
  ASSERT_TRUE(delivered.has_value() && delivered->ok());
  EXPECT_EQ(**delivered, pixel(7));
}

}  // namespace
}  // namespace nimbrel

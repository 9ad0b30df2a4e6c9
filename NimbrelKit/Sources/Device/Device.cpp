/*
 * Finds the machine's model name in firmware files and uses it to decide whether the keyboard has
 * a physical Escape key. Candidate files are tried in order and the first usable name wins; the
 * answer for the real root is kept for the life of the process.
 */
#include "Device/Device.h"

#include <algorithm>

#include "FileSystem/Files.h"
#include "Foundation/UTF8.h"

namespace nimbrel::Device {
namespace {

// Firmware strings are short; anything longer is not a model name.
constexpr std::size_t kModelFileLimit = 4096;

constexpr std::string_view kWhitespace = " \t\n\r\v\f";

std::optional<std::string> readModelFile(const std::filesystem::path& file) {
  auto text = readFileText(file, kModelFileLimit);
  if (!text) return std::nullopt;
  std::string_view model(*text);
  // The device tree stores the model NUL-terminated.
  model = model.substr(0, model.find('\0'));
  const auto first = model.find_first_not_of(kWhitespace);
  // Also covers a file that starts with NUL, since the cut above leaves nothing to search.
  if (first == std::string_view::npos) return std::nullopt;
  // For "\tX1 \n" the first and last kept positions are 1 and 2, so the length is 2 - 1 + 1 = 2
  // and "X1" remains.
  model = model.substr(first, model.find_last_not_of(kWhitespace) - first + 1);
  if (!isValidUTF8(model)) return std::nullopt;
  return std::string(model);
}

}  // namespace

std::optional<std::string> modelUnder(const std::filesystem::path& root) {
  for (const char* file : {"sys/devices/virtual/dmi/id/product_name", "proc/device-tree/model",
                           "sys/firmware/devicetree/base/model"}) {
    if (auto model = readModelFile(root / file)) return model;
  }
  return std::nullopt;
}

const std::optional<std::string>& model() {
  // An absent model is cached as well, so a failed lookup is not repeated.
  static const std::optional<std::string> value = modelUnder("/");
  return value;
}

const std::vector<std::string_view>& modelsWithoutPhysicalEscapeKey() {
  static const std::vector<std::string_view> models = {
      "MacBookPro13,2", "MacBookPro13,3", "MacBookPro14,2", "MacBookPro14,3",
      "MacBookPro15,1", "MacBookPro15,2", "MacBookPro15,3", "MacBookPro15,4",
  };
  return models;
}

bool hasPhysicalEscapeKey(const std::optional<std::string>& model) {
  if (!model) return true;
  const auto& models = modelsWithoutPhysicalEscapeKey();
  // The whole identifier must match, including case; a longer name that merely begins with a
  // listed one does not count.
  return std::find(models.begin(), models.end(), *model) == models.end();
}

bool hasPhysicalEscapeKey() { return hasPhysicalEscapeKey(model()); }

}  // namespace nimbrel::Device

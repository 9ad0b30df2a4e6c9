#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which machine the application runs on.
namespace nimbrel::Device {

// The hardware model identifier of this machine ("MacBookPro15,2",
// "ThinkPad X1 Carbon Gen 9", "Raspberry Pi 4 Model B Rev 1.4"), read once
// per process on first use (thread-safe) from the root file system as
// `modelUnder` does. Nothing on machines that do not say (many virtual
// machines and containers).
const std::optional<std::string>& model();

// The model as the firmware tables under `root` give it: the DMI product
// name (sys/devices/virtual/dmi/id/product_name), else the device tree's
// model (proc/device-tree/model, then sys/firmware/devicetree/base/model).
// Each is read up to its first NUL with white space and line breaks trimmed
// at both ends; a file that is missing, unreadable, not UTF-8 or blank
// counts as absent and the next one is tried. Reads the files on every call;
// `root` is the seam for tests.
std::optional<std::string> modelUnder(const std::filesystem::path& root);

// The eight model identifiers whose keyboards have no physical Escape key
// (the key is on a touch strip instead).
const std::vector<std::string_view>& modelsWithoutPhysicalEscapeKey();

// False exactly when `model` is one of `modelsWithoutPhysicalEscapeKey`;
// true for every other model and when the model is unknown.
bool hasPhysicalEscapeKey(const std::optional<std::string>& model);
// The same for this machine's `model()`.
bool hasPhysicalEscapeKey();

}  // namespace nimbrel::Device

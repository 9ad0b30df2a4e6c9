#pragma once

#include <string_view>

namespace nimbrel {

// Posted on the default notification centre when an extension package's API
// token is refused; the user info carries the package's name.
struct NotificationName {
  static constexpr std::string_view packageInvalidAPITokenError =
      "nimbrel_packageInvalidAPITokenError";
};

// Keys of the user info of the notifications above.
struct NimbrelNotificationUserInfoKeys {
  static constexpr std::string_view packageName = "packageName";
};

}  // namespace nimbrel

// Which release channel this program was built for and which cloud API it
// talks to; the answer of `app_get_build_info`.
#pragma once

#include <string>
#include <string_view>

#include "desktop/config/environment.hpp"

namespace ferrovane::desktop {

struct BuildInfo {
  std::string channel;       // "prod" or "dev"
  std::string api_base_url;  // JSON key "apiBaseUrl"; without trailing "/"

  friend bool operator==(const BuildInfo&, const BuildInfo&) = default;
};

// "dev" when the setting, trimmed of white space, is exactly "dev"; "prod" in
// every other case (empty, "DEV", "staging", ...).
std::string channel_from_setting(std::string_view setting);

// The channel this program was built with.
std::string_view build_channel_setting();

// Computes the base URL afresh with the cloud client's rule; never fails.
BuildInfo build_info();
BuildInfo build_info(const config::Environment& env);

}  // namespace ferrovane::desktop

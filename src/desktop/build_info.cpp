#include "desktop/build_info.hpp"

#include "desktop/auth/client/api_base_url.hpp"
#include "domain/shared/white_space.hpp"

#ifndef FV_BUILD_CHANNEL
#define FV_BUILD_CHANNEL "prod"
#endif

namespace ferrovane::desktop {

std::string channel_from_setting(std::string_view setting) {
  return domain::shared::trim_white_space(setting) == "dev" ? "dev" : "prod";
}

std::string_view build_channel_setting() {
  return FV_BUILD_CHANNEL;
}

BuildInfo build_info(const config::Environment& env) {
  return BuildInfo{channel_from_setting(build_channel_setting()), auth::client::api_base_url(env)};
}

BuildInfo build_info() {
  return build_info(config::process_environment());
}

}  // namespace ferrovane::desktop

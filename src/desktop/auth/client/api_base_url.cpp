/*
 * Picks the cloud base URL in a fixed order of build value, environment and development endpoint;
 * the api_base_url overloads supply choose_api_base_url with its inputs.
 */
#include "desktop/auth/client/api_base_url.hpp"

#include "domain/shared/white_space.hpp"

#ifndef FV_BUILD_API_BASE_URL
#define FV_BUILD_API_BASE_URL ""
#endif

namespace ferrovane::desktop::auth::client {

std::string choose_api_base_url(std::string_view build_base_url, const config::Environment& env) {
  std::string chosen;
  if (!domain::shared::trim_white_space(build_base_url).empty()) {
    chosen = std::string(build_base_url);
  } else if (auto from_env = config::unicode_variable(env, "FERROVANE_API_BASE_URL");
             from_env && !domain::shared::trim_white_space(*from_env).empty()) {
    chosen = std::move(*from_env);
  } else {
    chosen = std::string(kDevelopmentApiBaseUrl);
  }
  while (!chosen.empty() && chosen.back() == '/') chosen.pop_back();
  // A chosen "host/api//" comes back as "host/api". Text made of slashes alone comes back empty,
  // because the fallbacks are not tried again after the stripping.
  return chosen;
}

std::string_view build_api_base_url() {
  return FV_BUILD_API_BASE_URL;
}

std::string api_base_url(const config::Environment& env) {
  return choose_api_base_url(build_api_base_url(), env);
}

std::string api_base_url() {
  return api_base_url(config::process_environment());
}

}  // namespace ferrovane::desktop::auth::client

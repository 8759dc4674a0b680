// The cloud API base URL and the rule that chooses it.
#pragma once

#include <string>
#include <string_view>

#include "desktop/config/environment.hpp"

namespace ferrovane::desktop::auth::client {

// Used when neither the build nor the environment names an endpoint: the
// local cloud stand-in that `make run` starts.
inline constexpr std::string_view kDevelopmentApiBaseUrl = "http://127.0.0.1:8787";

// The base URL fixed in the build when it is not blank after trimming white
// space; else FERROVANE_API_BASE_URL when it is set, valid Unicode and not
// blank; else the development endpoint. The chosen text keeps its inner and
// outer white space; every trailing "/" is removed. Never fails.
std::string choose_api_base_url(std::string_view build_base_url, const config::Environment& env);

// The rule applied to this build's own base URL and the process environment.
std::string api_base_url();
std::string api_base_url(const config::Environment& env);

// The base URL this program was built with (empty when none).
std::string_view build_api_base_url();

}  // namespace ferrovane::desktop::auth::client

#pragma once
// The application's configuration, compiled into the program, and the
// builder that turns it into the context the shell starts with.
#include "platform/assets/asset_table.hpp"
#include "platform/shell/app_context.hpp"

namespace ferrovane::desktop::config {

inline constexpr const char* kProductionCsp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
    "blob:; "
    "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; "
    "base-uri 'self'; "
    "form-action 'self'; frame-ancestors 'none'";

inline constexpr const char* kDevelopmentCsp =
    "default-src 'self'; script-src 'self' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' ipc: "
    "http://ipc.localhost "
    "ws://localhost:1420; object-src 'none'; base-uri 'self'; form-action 'self'";

// The values that make up the context; the builder checks and assembles them.
struct ContextValues {
  std::string version = "0.6.7";
  std::string dev_url = "http://localhost:1420/";
  std::vector<std::string> window_patterns = {"main", "splashscreen"};
};

// Builds the complete context or throws (an unparsable development URL or
// version, an invalid window pattern); it never returns a partial context.
platform::shell::AppContext app_context_builder(const platform::assets::AssetTable& assets,
                                                const ContextValues& values = {});

// The shell's plug-in commands the application's windows may call, by plug-in.
const std::vector<std::pair<std::string, std::vector<std::string>>>& allowed_plugin_commands();

}  // namespace ferrovane::desktop::config

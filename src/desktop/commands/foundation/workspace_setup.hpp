// The first-run set-up commands, run before anybody signs in: the server
// health check, the workspace lookup by slug and the provisioning of a new
// workspace. Each builds its own HTTP client (no redirects) and addresses the
// endpoint's absolute path on the configured base URL. Failures are thrown
// as CommandFailure with their front-end code.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/commands/auth/auth_commands.hpp"
#include "records/cloud/provisioning.hpp"

namespace ferrovane::desktop::commands::foundation {

struct WorkspaceSetupState {
  std::string api_base_url;
  std::filesystem::path config_dir;  // runtime_preferences.json
};

// The operator identifier sent with every provisioning request.
inline constexpr std::string_view kOperatorId = "program-onboard-start";

// 2..64 bytes of a-z, 0-9 and "-", a letter or digit at both ends.
bool validate_workspace_slug(std::string_view slug);

std::string foundation_check_server_health(const WorkspaceSetupState& state);
std::string foundation_resolve_tenant_slug(const WorkspaceSetupState& state,
                                           const std::string& slug);
std::string foundation_provision_tenant(
    const WorkspaceSetupState& state,
    const records::cloud::FoundationProvisionTenantPayload& payload);

}  // namespace ferrovane::desktop::commands::foundation

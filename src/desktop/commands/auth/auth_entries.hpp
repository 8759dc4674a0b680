// The sign-in, session, workspace set-up and runtime-preference commands as
// entries of the command engine: argument readers for their records and one
// body per command, each answering through the shared error mapping.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "desktop/commands/context/context.hpp"
#include "desktop/commands/engine.hpp"
#include "records/cloud/provisioning.hpp"
#include "records/foundation/login_command_input.hpp"
#include "records/foundation/runtime_preferences.hpp"

namespace ferrovane::desktop::commands {

// The cloud client as the engine's token source (the online guard renews
// through it).
class CloudTokenSource final : public TokenSource {
 public:
  explicit CloudTokenSource(std::shared_ptr<::ferrovane::desktop::auth::client::CloudClient> cloud)
      : cloud_(std::move(cloud)) {}
  void refresh_token(std::string_view device_id) override {
    (void)cloud_->refresh_token(std::string(device_id));
  }

 private:
  std::shared_ptr<::ferrovane::desktop::auth::client::CloudClient> cloud_;
};

// Builds the cloud client over the started state (the environment
// configuration, the shared database handle, the process's credential
// entries) and puts it behind both `cloud_client` and `cloud`. The start-up
// calls it once, right after command_state(). A set `stop` ends the
// client's transfers (the program is stopping).
void attach_cloud_client(CommandState& state, const config::DesktopConfig& config,
                         std::shared_ptr<platform::credentials::Credentials> credentials,
                         std::shared_ptr<const std::atomic<bool>> stop = nullptr);

Answer auth_login_entry(Engine&, const Call&, records::foundation::LoginCommandInput input,
                        StatePtr state);
Answer auth_logout_entry(Engine&, const Call&, std::optional<std::string> device_id,
                         StatePtr state);
Answer auth_refresh_token_entry(Engine&, const Call&, std::optional<std::string> device_id,
                                StatePtr state);
Answer auth_restore_session_entry(Engine&, const Call&, StatePtr state);
Answer auth_refresh_local_permissions_entry(Engine&, const Call&, StatePtr state);
Answer foundation_check_server_health_entry(Engine&, const Call&, StatePtr state);
Answer foundation_resolve_tenant_slug_entry(Engine&, const Call&, std::string slug, StatePtr state);
Answer foundation_provision_tenant_entry(Engine&, const Call&,
                                         records::cloud::FoundationProvisionTenantPayload payload,
                                         StatePtr state);
Answer foundation_get_runtime_preferences_entry(Engine&, const Call&, StatePtr state);
Answer foundation_save_runtime_preferences_entry(Engine&, const Call&,
                                                 records::foundation::RuntimePreferences prefs,
                                                 StatePtr state);
Answer foundation_reset_device_setup_entry(Engine&, const Call&, StatePtr state);
Answer foundation_list_sessions_entry(Engine&, const Call&, StatePtr state);
Answer foundation_revoke_session_entry(Engine&, const Call&, std::string session_id,
                                       StatePtr state);

}  // namespace ferrovane::desktop::commands

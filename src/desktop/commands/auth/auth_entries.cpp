/*
 * Bodies that the command engine runs for the sign-in, session, workspace set-up and
 * runtime-preference commands. Most of them build an AuthCommandState from the shared
 * CommandState, hand it or its base URL and folder to an implementation function, and let answer()
 * turn the returned text or the exception into an Answer. Those need attach_cloud_client() to have
 * run, because auth_state() throws while the client is null. The two preference bodies need only
 * the folder of the device id file, and the permission refresh works straight on the local
 * database.
 */
#include "desktop/commands/auth/auth_entries.hpp"

#include <nlohmann/json.hpp>

#include "desktop/auth/admin_api.hpp"
#include "desktop/auth/cache/profile_writes.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/auth/auth_commands.hpp"
#include "desktop/commands/foundation/admin_changes.hpp"
#include "desktop/commands/foundation/device_setup.hpp"
#include "desktop/commands/foundation/sessions.hpp"
#include "desktop/commands/foundation/workspace_setup.hpp"
#include "desktop/error/area_mappers.hpp"
#include "desktop/logging/events.hpp"
#include "domain/errors/area_errors.hpp"
#include "persistence/identity/permission_repository.hpp"

namespace ferrovane::desktop::commands {

namespace rf = records::foundation;
namespace rc = records::cloud;
using domain::errors::ErrorKind;

namespace {

constexpr std::string_view kAuthTarget = "desktop_app_lib::commands::auth";

// Runs the sync cycle of the command state, when there is one, and fetches
// the cloud's tenant row after a sign-in.
class StateFollowUp final : public auth::SessionFollowUp {
 public:
  StateFollowUp(std::shared_ptr<SyncCycle> sync,
                std::shared_ptr<::ferrovane::desktop::auth::client::CloudClient> cloud,
                std::shared_ptr<persistence::db::Executor> db)
      : sync_(std::move(sync)), cloud_(std::move(cloud)), db_(std::move(db)) {}
  void run_sync_cycle() override {
    // A state without a sync cycle makes this a no-op, so the post-login task then ends without an
    // error.
    if (sync_) sync_->run_sync_cycle();
  }
  void refresh_tenant_row(const std::string& device_id) override {
    // With no client there is nothing to ask, and with no database nowhere to store the answer;
    // the stub row then stays.
    if (!cloud_ || !db_) return;
    try {
      const ::ferrovane::desktop::auth::admin_api::AdminClient client{*cloud_, device_id};
      // Declared before the request, so the hold lasts through both the fetch and the store and is
      // released only when the block ends. As an unnamed temporary it would be gone before the
      // fetch began.
      const auto tenant_row = foundation::hold_tenant_row();
      foundation::store_tenant_row(
          *db_, ::ferrovane::desktop::auth::admin_api::get_tenant_settings(client));
    } catch (const error::CommandError& e) {
      // Both handlers end in a warning instead of a rethrow: a user who may not read the settings
      // must still be signed in.
      not_taken(e.display());
    } catch (const std::exception& e) {
      not_taken(e.what());
    }
  }

 private:
  static void not_taken(const std::string& error) {
    logging::write(logging::Level::warn, kAuthTarget,
                   "could not take the tenant row from the cloud after sign-in",
                   {{"error", error}});
  }

  std::shared_ptr<SyncCycle> sync_;
  std::shared_ptr<::ferrovane::desktop::auth::client::CloudClient> cloud_;
  std::shared_ptr<persistence::db::Executor> db_;
};

// Gathers what the sign-in functions need from the command state. It throws when there is no cloud
// client, so callers run it inside the function given to answer(), which turns the throw into a
// failure answer.
auth::AuthCommandState auth_state(const CommandState& state) {
  if (!state.cloud_client) throw ErrorKind::internal("cloud client not available in this build");
  auth::AuthCommandState out;
  out.cloud = state.cloud_client;
  // The preferences live beside the device id file: an id file at /data/app/id gives the folder
  // /data/app.
  out.config_dir = state.device_id_file.parent_path();
  out.device_id_file = state.device_id_file;
  // Takes the place of the do-nothing default. It shares ownership of the sync cycle, client and
  // database, so they stay alive for as long as a background task holds the follow-up.
  out.follow_up = std::make_shared<StateFollowUp>(state.sync, state.cloud_client, state.db);
  return out;
}

// The one answer of a body: its JSON text, a failure that already carries
// its code, or any other failure through the shared mapping.
template <class F>
Answer answer(F&& body) {
  // The order of the handlers matters: CommandFailure is itself a std::exception, so with the
  // general handler first its own code would be lost to the shared mapping.
  try {
    return Answer::success(body());
  } catch (const auth::CommandFailure& f) {
    return Answer::failure(error::CommandError{f.error().code, f.error().message});
  } catch (const ErrorKind& e) {
    return Answer::failure(error::map_app_error(e));
  } catch (const std::exception& e) {
    return Answer::failure(error::map_failure(e));
  }
}

}  // namespace

void attach_cloud_client(CommandState& state, const config::DesktopConfig& config,
                         std::shared_ptr<platform::credentials::Credentials> credentials,
                         std::shared_ptr<const std::atomic<bool>> stop) {
  ::ferrovane::desktop::auth::client::CurlOptions options;
  // The flag is shared with the caller, which can set it later to end transfers already under way;
  // a null pointer, the default, means no such signal.
  options.stop = std::move(stop);
  auto client = std::make_shared<::ferrovane::desktop::auth::client::CloudClient>(
      ::ferrovane::desktop::auth::client::CloudClientParts{
          config, std::make_shared<::ferrovane::desktop::auth::client::CurlHttpClient>(options),
          state.db, std::move(credentials), std::make_shared<domain::shared::SystemClock>()});
  // Both members lead to the same client object, so a token renewed through the engine's token
  // source is renewed by the client that the sign-in commands use.
  state.cloud_client = client;
  state.cloud = std::make_shared<CloudTokenSource>(client);
}

Answer auth_login_entry(Engine&, const Call&, rf::LoginCommandInput input, StatePtr state) {
  return answer([&] { return auth::auth_login(auth_state(*state), input); });
}

Answer auth_logout_entry(Engine&, const Call&, std::optional<std::string> device_id,
                         StatePtr state) {
  return answer([&] { return auth::auth_logout(auth_state(*state), device_id); });
}

Answer auth_refresh_token_entry(Engine&, const Call&, std::optional<std::string> device_id,
                                StatePtr state) {
  return answer([&] { return auth::auth_refresh_token(auth_state(*state), device_id); });
}

Answer auth_restore_session_entry(Engine&, const Call&, StatePtr state) {
  return answer([&] { return auth::auth_restore_session(auth_state(*state)); });
}

// Reads the signed-in user's permission codes from the local database, copies them into the cached
// profile and answers with the same JSON list. It does not ask the cloud, so it needs no client.
Answer auth_refresh_local_permissions_entry(Engine&, const Call&, StatePtr state) {
  logging::write(logging::Level::info, kAuthTarget, "auth_refresh_local_permissions");
  const auto context = resolve_command_context(*state);
  // Having no signed-in context is not an error here: the front end gets an empty list and the
  // cache is left alone.
  if (!context) return Answer::success("[]");
  std::vector<std::string> codes;
  try {
    codes = persistence::identity::user_permission_codes(*state->db, context.value().tenant_id,
                                                         context.value().user_id);
  } catch (const domain::errors::AccessError& e) {
    return Answer::failure(error::CommandError{"INTERNAL", e.what()});
  }
  // Returns before the update, so an empty result never overwrites the permissions already cached,
  // although the caller is told "[]".
  if (codes.empty()) return Answer::success("[]");
  // One text serves both the cache and the answer, so the two cannot differ: the codes a:read and
  // b:update become ["a:read","b:update"].
  const std::string list = nlohmann::json(codes).dump();
  try {
    const domain::shared::SystemClock clock;
    // The row is found by device id alone. If this device has no cached profile, the statement
    // changes nothing and the list is still answered as a success.
    state->db->execute(
        "UPDATE user_profile_cache SET permissions_json = $1, updated_at = $2 WHERE device_id = $3",
        {persistence::db::Value::text(list),
         persistence::db::Value::text(desktop::auth::cache::millis_text(clock.now())),
         persistence::db::Value::text(state->device_id)});
  } catch (const std::exception& e) {
    return Answer::failure(error::map_app_error(
        ErrorKind::internal(std::string("failed to update cached permissions: ") + e.what())));
  }
  return Answer::success(list);
}

Answer foundation_check_server_health_entry(Engine&, const Call&, StatePtr state) {
  return answer([&] {
    // Built inside the function, so that a missing client is answered as a failure like any other
    // error of the body.
    const auto s = auth_state(*state);
    return foundation::foundation_check_server_health(
        {s.cloud->config().api_base_url, s.config_dir});
  });
}

Answer foundation_resolve_tenant_slug_entry(Engine&, const Call&, std::string slug,
                                            StatePtr state) {
  return answer([&] {
    const auto s = auth_state(*state);
    return foundation::foundation_resolve_tenant_slug(
        {s.cloud->config().api_base_url, s.config_dir}, slug);
  });
}

Answer foundation_provision_tenant_entry(Engine&, const Call&,
                                         rc::FoundationProvisionTenantPayload payload,
                                         StatePtr state) {
  return answer([&] {
    const auto s = auth_state(*state);
    return foundation::foundation_provision_tenant({s.cloud->config().api_base_url, s.config_dir},
                                                   payload);
  });
}

// Takes the folder from the state directly instead of through auth_state(), so preferences can be
// read before a cloud client exists.
Answer foundation_get_runtime_preferences_entry(Engine&, const Call&, StatePtr state) {
  return answer([&] {
    return foundation::foundation_get_runtime_preferences(state->device_id_file.parent_path());
  });
}

// Writes to the same folder that the read uses; the two must go on deriving it in the same way.
Answer foundation_save_runtime_preferences_entry(Engine&, const Call&, rf::RuntimePreferences prefs,
                                                 StatePtr state) {
  return answer([&] {
    return foundation::foundation_save_runtime_preferences(state->device_id_file.parent_path(),
                                                           prefs);
  });
}

Answer foundation_reset_device_setup_entry(Engine&, const Call&, StatePtr state) {
  return answer([&] { return foundation::foundation_reset_device_setup(auth_state(*state)); });
}

Answer foundation_list_sessions_entry(Engine&, const Call&, StatePtr state) {
  return answer([&] { return foundation::foundation_list_sessions(auth_state(*state)); });
}

Answer foundation_revoke_session_entry(Engine&, const Call&, std::string session_id,
                                       StatePtr state) {
  return answer([&] {
    // The online check is passed as a callback, so foundation_revoke_session decides when it runs.
    // It captures the state by reference and is valid only during this call.
    return foundation::foundation_revoke_session(
        auth_state(*state), session_id, [&]() -> std::optional<auth::CodedError> {
          // An empty result means online. A refusal keeps its code and message and only changes
          // type, to the one the sign-in code throws and returns.
          auto offline = ensure_online(*state);
          if (!offline) return std::nullopt;
          return auth::CodedError{offline->code, offline->message};
        });
  });
}

}  // namespace ferrovane::desktop::commands

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::foundation::LoginCommandInput>;
template struct ArgumentReader<records::cloud::FoundationProvisionTenantPayload>;
template struct ArgumentReader<records::foundation::RuntimePreferences>;

}  // namespace ferrovane::desktop::commands

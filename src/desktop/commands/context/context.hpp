// Who is calling: the command context and the branch scope of a command, and
// the online guard and post-administration sync of the commands that change
// data mastered by the cloud.
//
// Being signed in means that this device's row exists in user_profile_cache;
// neither step looks at the network or the access token. Nothing is cached:
// every call reads the device-id file and the profile row again, so a
// sign-in, sign-out or branch change takes effect with the next command.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/auth/client/cloud_client.hpp"
#include "desktop/error/command_error.hpp"
#include "desktop/sync/sync_lock.hpp"
#include "domain/shared/result.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::db {
class Pool;
}  // namespace ferrovane::persistence::db

namespace ferrovane::desktop::state {
struct LocalState;
}  // namespace ferrovane::desktop::state

namespace ferrovane::desktop::commands {

inline constexpr std::string_view kContextLogTarget = "desktop_app_lib::commands::context";

struct CommandContext {
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid user_id;
  std::string full_name;
};

// Absent: every location of the tenant; present: the user's one branch.
using BranchScope = std::optional<domain::shared::Uuid>;

// The cloud client's token refresh; throws domain::errors::ErrorKind when no
// usable access token can be had (no sign-in cached, no refresh token, server
// unreachable, refresh refused).
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual void refresh_token(std::string_view device_id) = 0;
};

// One sync cycle under the process-wide sync lock; throws
// domain::errors::ErrorKind when the cycle fails.
class SyncCycle {
 public:
  virtual ~SyncCycle() = default;
  virtual void run_sync_cycle() = 0;
  // Asks the background loop for a cycle now and returns at once (a cycle
  // already running is followed by another). Without a loop there is no
  // cycle to ask for.
  virtual void request_sync_cycle() {}
};

// What the command layer needs of the application state.
struct CommandState {
  std::filesystem::path device_id_file;  // read on every call
  std::string device_id;                 // read or made at start-up
  std::shared_ptr<persistence::db::Executor> db;
  std::shared_ptr<TokenSource> cloud;  // absent until the cloud client is built
  std::shared_ptr<SyncCycle> sync;     // absent until sync is built
  // The sign-in and session client (sign-in, sessions, workspace set-up);
  // the same object stands behind `cloud` (see commands/auth/auth_entries.hpp).
  std::shared_ptr<::ferrovane::desktop::auth::client::CloudClient> cloud_client;

  // The database file and what holds it open, for backup, restore and
  // diagnostics: the live file's path, the plain SQL pool, the pool behind
  // `db`, the installation's database key (64 lower-case hex characters;
  // throws with the credential store's text) and the sync lock.
  std::filesystem::path database_path;
  std::shared_ptr<persistence::db::Pool> sql_pool;
  std::shared_ptr<persistence::db::Pool> db_pool;
  std::function<std::string()> database_key;
  std::shared_ptr<desktop::sync::SyncLock> sync_lock = std::make_shared<desktop::sync::SyncLock>();
  // The application's own files and folders besides the database (the data
  // folder, the credential folder of the file store, the configuration
  // folder with the device id and the runtime preferences): no file the
  // person saves is ever written over them, nor into a folder of them
  // (commands/save_destination.hpp).
  std::vector<std::filesystem::path> own_paths;

  // Makes the kept report tables of a tenant whose zone changed again, in
  // the background (state/kept_tables.hpp); empty where there are none.
  std::function<void()> remake_stale_kept_tables;
};

// How a command holds the state it runs against.
using StatePtr = std::shared_ptr<const CommandState>;

// The command state over the started local state (device-id file and id,
// the shared database handle); the cloud client and sync come later.
std::shared_ptr<CommandState> command_state(const state::LocalState& local);

// Failure texts: "Failed to read device id", "failed to read user profile
// cache: " + database text, "No active session found", or the UUID parser's text.
domain::shared::Result<CommandContext> resolve_command_context(const CommandState& state);

// Failure texts: the profile failures above, "This user has no branch
// assigned", "This user has an invalid branch assignment". An unreadable
// device-id file falls back to the in-memory device id.
domain::shared::Result<BranchScope> resolve_branch_scope(const CommandState& state);

// The command context and the branch scope from one read of the session's
// profile: the context's failures as resolve_command_context's, the scope's
// own failure kept beside the context for the caller that needs the scope.
struct ResolvedCommand {
  CommandContext context;
  domain::shared::Result<BranchScope> scope;
};
domain::shared::Result<ResolvedCommand> resolve_command(const CommandState& state);
// The same with the profile read through `db` (a write command's own
// transaction, say); null fails as a state without a database does.
domain::shared::Result<ResolvedCommand> resolve_command(const CommandState& state,
                                                        persistence::db::Executor* db);

// Nothing when a usable access token is at hand; otherwise the OFFLINE record
// (the cause is logged, never shown).
std::optional<error::CommandError> ensure_online(const CommandState& state);

// Runs one sync cycle and waits for it; a failure is logged and swallowed.
void run_post_admin_sync(const CommandState& state) noexcept;
// Asks for a sync cycle without waiting for it: a change the command has
// already made carries itself to the cloud later. A failure is logged and
// swallowed.
void request_post_admin_sync(const CommandState& state) noexcept;

// The branch rule of changes: a branch-bound user may only touch records of
// the branch ("FORBIDDEN", "You can only create records for your own branch.").
std::optional<error::CommandError> check_branch_access(const BranchScope& scope,
                                                       const domain::shared::Uuid& record_location);
// The branch rule of lists: the branch replaces whatever filter was asked for.
std::optional<domain::shared::Uuid> scoped_location_filter(
    const BranchScope& scope, std::optional<domain::shared::Uuid> requested);

// Kind("message") with the message quoted and escaped; what the guard logs.
std::string debug_text(const std::exception& error);

}  // namespace ferrovane::desktop::commands

/*
 * Turns the device-id file and the cached session profile into the caller's identity and branch
 * scope. Each resolver takes the same path: read and trim the id, look up its profile row, then
 * parse the row's ids, stopping at the first failure with its text in the Result. The online guard
 * and the sync helpers turn exceptions into a logged warning, so a failing cloud does not throw
 * into the command. The last two functions apply a scope that was resolved earlier and read
 * nothing themselves.
 */
#include "desktop/commands/context/context.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

#include "desktop/auth/cache/profile_cache.hpp"
#include "desktop/auth/device_id.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/state/initialize.hpp"
#include "desktop/text.hpp"
#include "domain/errors/error_kind.hpp"
#include "domain/shared/unicode_text.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/error.hpp"

namespace ferrovane::desktop::commands {

using domain::shared::fail;
using domain::shared::Result;
using domain::shared::Uuid;

namespace {

// The kept device id (see desktop/auth/device_id.hpp): read from the file
// once, again only when the file changes.
std::optional<std::string> read_device_id(const std::filesystem::path& path) {
  // Absent when the file can't be read or isn't valid UTF-8. A blank file is not absent: it gives
  // an empty id, which is then looked up like any other.
  auto content = desktop::auth::read_device_id_file(path);
  if (!content || !domain::shared::is_valid_utf8(content.value())) return std::nullopt;
  return std::string(domain::shared::trim_white_space(content.value()));
}

Result<std::optional<desktop::auth::cache::SessionProfile>> lookup_profile(
    persistence::db::Executor* db, const std::string& device_id) {
  // Three outcomes reach the callers: a failure with its text, a success holding no profile
  // (nobody is signed in on this device), and a success holding the row. Check the Result first,
  // then the optional inside it.
  if (db == nullptr) return fail("failed to read user profile cache: database not available");
  try {
    return desktop::auth::cache::read_session_profile(*db, device_id);
  } catch (const persistence::db::Error& e) {
    return fail(std::string("failed to read user profile cache: ") + e.what());
  }
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the c < 0x20 test
    // below; as unsigned it is copied through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
}

}  // namespace

std::shared_ptr<CommandState> command_state(const state::LocalState& local) {
  auto out = std::make_shared<CommandState>();
  out->device_id_file = local.device_id_path;
  out->device_id = local.device_id;
  (void)read_device_id(out->device_id_file);  // kept from here on
  // The same handle serves as db and, below, as db_pool. The cloud client, sync and database key
  // stay unset here, so until a cloud client is set ensure_online answers OFFLINE.
  out->db = local.db_handle;
  out->database_path = local.database_path;
  out->sql_pool = local.sql_pool;
  out->db_pool = local.db_handle;
  return out;
}

namespace {

Result<CommandContext> context_of(const auth::cache::SessionProfile& row) {
  auto tenant_id = Uuid::parse(row.tenant_id);
  if (!tenant_id) return fail(tenant_id.error());
  auto user_id = Uuid::parse(row.user_id);
  if (!user_id) return fail(user_id.error());
  return CommandContext{tenant_id.value(), user_id.value(), row.full_name};
}

Result<BranchScope> scope_of(const auth::cache::SessionProfile& row) {
  // An empty scope means every location, so a missing or malformed branch below has to be a
  // failure: returning an empty scope there would open all branches to a bound user. With
  // all_locations set, the default location isn't looked at.
  if (row.all_locations) return BranchScope{};
  if (!row.default_location_id) return fail("This user has no branch assigned");
  auto branch = Uuid::parse(*row.default_location_id);
  if (!branch) return fail("This user has an invalid branch assignment");
  return BranchScope{branch.value()};
}

}  // namespace

Result<CommandContext> resolve_command_context(const CommandState& state) {
  auto device_id = read_device_id(state.device_id_file);
  if (!device_id) return fail("Failed to read device id");
  auto profile = lookup_profile(state.db.get(), *device_id);
  if (!profile) return fail(profile.error());
  if (!profile.value()) return fail("No active session found");
  return context_of(*profile.value());
}

Result<BranchScope> resolve_branch_scope(const CommandState& state) {
  // Only an absent id falls back to the one held in memory; the other resolvers fail at this point
  // instead.
  std::string device_id = read_device_id(state.device_id_file).value_or(state.device_id);
  auto profile = lookup_profile(state.db.get(), device_id);
  if (!profile) return fail(profile.error());
  if (!profile.value()) return fail("No active session found");
  return scope_of(*profile.value());
}

Result<ResolvedCommand> resolve_command(const CommandState& state) {
  return resolve_command(state, state.db.get());
}

Result<ResolvedCommand> resolve_command(const CommandState& state, persistence::db::Executor* db) {
  auto device_id = read_device_id(state.device_id_file);
  if (!device_id) return fail("Failed to read device id");
  auto profile = lookup_profile(db, *device_id);
  if (!profile) return fail(profile.error());
  if (!profile.value()) return fail("No active session found");
  auto context = context_of(*profile.value());
  if (!context) return fail(context.error());
  // The scope's Result is stored without being checked, so a user with no branch assigned still
  // gets a context. A caller that needs the scope must test it, as wall_call does.
  return ResolvedCommand{std::move(context).value(), scope_of(*profile.value())};
}

// A domain error gives its own kind name and text; any other exception is labelled Internal. A
// std::runtime_error with the text a"b gives Internal("a\"b").
std::string debug_text(const std::exception& error) {
  std::string out;
  std::string_view message = error.what();
  if (const auto* app = dynamic_cast<const domain::errors::ErrorKind*>(&error)) {
    out += app->kind_name();
    message = app->text();
  } else {
    out += "Internal";
  }
  out += "(\"";
  append_escaped(out, message);
  out += "\")";
  return out;
}

std::optional<error::CommandError> ensure_online(const CommandState& state) {
  try {
    // Thrown into this function's own catch, so a missing client is logged and answered exactly
    // like a failed refresh.
    if (!state.cloud)
      throw domain::errors::ErrorKind::internal("cloud client not available in this build");
    state.cloud->refresh_token(state.device_id);
    return std::nullopt;
  } catch (const std::exception& e) {
    logging::write(logging::Event{logging::Level::warn,
                                  std::string(kContextLogTarget),
                                  "ensure_online failed: " + debug_text(e),
                                  {},
                                  "ensure_online"});
  }
  return error::CommandError{
      "OFFLINE", "This action requires an active internet connection and valid session."};
}

void run_post_admin_sync(const CommandState& state) noexcept {
  try {
    if (!state.sync) throw domain::errors::ErrorKind::internal("sync not available in this build");
    state.sync->run_sync_cycle();
  } catch (const std::exception& e) {
    // Logging can throw too, and an exception leaving a noexcept function ends the process, hence
    // the inner try.
    try {
      logging::write(logging::Level::warn, kContextLogTarget, "post-admin sync cycle failed",
                     {{"error", e.what()}});
    } catch (...) {  // NOLINT(bugprone-empty-catch): logging must not fail the command
    }
  }
}

void request_post_admin_sync(const CommandState& state) noexcept {
  try {
    // Without sync this does nothing and logs nothing, whereas run_post_admin_sync logs the
    // absence as a failure.
    if (state.sync) state.sync->request_sync_cycle();
  } catch (const std::exception& e) {
    try {
      logging::write(logging::Level::warn, kContextLogTarget, "sync cycle request failed",
                     {{"error", e.what()}});
    } catch (...) {  // NOLINT(bugprone-empty-catch): logging must not fail the command
    }
  }
}

std::optional<error::CommandError> check_branch_access(const BranchScope& scope,
                                                       const Uuid& record_location) {
  // An empty scope passes any location; a scope of branch A passes A and refuses B.
  if (!scope || *scope == record_location) return std::nullopt;
  return error::CommandError{"FORBIDDEN", "You can only create records for your own branch."};
}

std::optional<Uuid> scoped_location_filter(const BranchScope& scope,
                                           std::optional<Uuid> requested) {
  // With scope A and a request for B the filter is A. With an empty scope the request stands, and
  // an absent one stays absent, so no location is imposed.
  if (scope) return scope;
  return requested;
}

}  // namespace ferrovane::desktop::commands

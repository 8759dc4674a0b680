/*
 * Sends administration changes of roles, users and tenant settings to the cloud and writes the
 * records it answers into the local tables. Role and user commands share one wrapper that checks
 * the connection, turns exceptions into a logged failure and runs a sync after success. Tenant
 * settings take their own path: one process-wide lock spans the request and the local store, and a
 * version conflict reloads the cloud's row. A default location that could not be sent yet is noted
 * in a table, tried again later, and dropped from it once the cloud has taken, overtaken or
 * refused it.
 */
#include "desktop/commands/foundation/admin_changes.hpp"

#include "desktop/auth/admin_api.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/foundation/admin_reads.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/inventory/locations.hpp"
#include "desktop/commands/sync/sync_commands.hpp"
#include "desktop/error/area_mappers.hpp"
#include "desktop/logging/events.hpp"
#include "domain/foundation/tenant_settings_limits.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/value.hpp"
#include "platform/reference/reference_lists.hpp"

namespace ferrovane::desktop::commands::foundation {

namespace {

using domain::shared::Uuid;
using records::foundation::RoleRecord;
using records::foundation::TenantRecord;
using records::foundation::UserRecord;

// The first member is the log target that failure events and warnings of these commands are
// written under, so a command must pass the spec of its own group.
constexpr FrameSpec kRoles{"desktop_app_lib::commands::foundation::roles", Area::Foundation};
constexpr FrameSpec kUsers{"desktop_app_lib::commands::foundation::users", Area::Foundation};
constexpr FrameSpec kTenantSettings{"desktop_app_lib::commands::foundation::tenant_settings",
                                    Area::Foundation};

// The canonical text of an id argument, or INVALID_ID with the text as given.
std::string canonical_id(const std::string& text) {
  // The request carries the parsed id written out again, not the caller's spelling. The throw
  // relies on a surrounding handler, so the commands call this inside the body they hand to
  // admin_change.
  auto id = Uuid::parse(text);
  if (!id) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + text};
  return id.value().to_string();
}

// The administration client of the state's device.
desktop::auth::admin_api::AdminClient admin_client(const CommandState& state) {
  // A state without a cloud client becomes an internal error here, before the pointer is
  // dereferenced.
  if (!state.cloud_client) throw error::internal("cloud client not available");
  return {*state.cloud_client, state.device_id};
}

// A local write of the cloud's answer that failed: logged only, since the
// cloud has the change and the follow-up cycle brings it down.
void warn_not_stored(const FrameSpec& spec, std::string_view command, std::string_view what,
                     const std::exception& e) {
  // The event goes out at warn level, apart from the failure event of admin_change, because the
  // command itself still answers with success.
  logging::Event event;
  event.level = logging::Level::warn;
  event.target = std::string(spec.target);
  event.span = std::string(command);
  event.message = "could not store the " + std::string(what) + " the cloud answered";
  event.fields.push_back({"error", e.what()});
  logging::write(std::move(event));
}

// Stores a row of the cloud's answer with `store`, when there is a database.
template <class Record>
void store_answer(const FrameSpec& spec, std::string_view command, std::string_view what,
                  const CommandState& state, const Record& record,
                  void (*store)(persistence::db::Executor&, const Record&)) {
  // No std::exception leaves this function: a throw would reach admin_change, which would report a
  // failure and skip the sync although the cloud had already made the change.
  try {
    // A missing database is thrown so that it ends in the same warning as a failed write.
    if (!state.db) throw std::runtime_error("database not available");
    // The store function must take exactly this record type, since Record is deduced from both the
    // record and the function pointer.
    store(*state.db, record);
  } catch (const std::exception& e) {
    warn_not_stored(spec, command, what, e);
  }
}

// The shared road: online guard, the body (id checks, request, answer
// reading), then the post-administration sync after success only.
template <class Body>
Answer admin_change(const FrameSpec& spec, std::string_view command, const CommandState& state,
                    Body&& body) {
  // The body does not run at all when this guard reports a failure, so an offline call sends
  // nothing and does not even check its ids.
  std::optional<error::CommandError> failure = ensure_online(state);
  std::string result = "null";
  if (!failure) {
    try {
      // The body returns the JSON text of the answer; the commands without a record to show return
      // the text null.
      result = body();
    } catch (const error::CommandError& e) {
      // A CommandError keeps its own code and message, such as INVALID_ID. It has to be caught
      // before std::exception so that the general mapping does not replace them.
      failure = e;
    } catch (const std::exception& e) {
      failure = error::map_failure(e);
    }
  }
  // A failure leaves here with one logged event and without a sync.
  if (failure) {
    detail::write_failure_event(spec, command, *failure);
    return Answer::failure(*failure);
  }
  // Runs after the body has stored the cloud's answer, so the local row is already written when
  // the sync starts.
  run_post_admin_sync(state);
  return Answer::success(std::move(result));
}

}  // namespace

// Both ids are checked before the request is made. The role is parsed in a statement of its own,
// so when both ids are bad the error names the role.
Answer foundation_assign_role(Engine&, const Call& call, StatePtr state, std::string role_id,
                              std::string user_id) {
  return admin_change(kRoles, call.name, *state, [&] {
    const std::string role = canonical_id(role_id);
    desktop::auth::admin_api::assign_role(admin_client(*state), role, canonical_id(user_id));
    return std::string("null");
  });
}

// The counterpart of the assignment, with the same order of id checks. Neither writes a local row;
// what the change means for this device comes with the sync that admin_change runs.
Answer foundation_revoke_role(Engine&, const Call& call, StatePtr state, std::string role_id,
                              std::string target_user_id) {
  return admin_change(kRoles, call.name, *state, [&] {
    const std::string role = canonical_id(role_id);
    desktop::auth::admin_api::revoke_role(admin_client(*state), role, canonical_id(target_user_id));
    return std::string("null");
  });
}

Answer foundation_grant_permission(Engine&, const Call& call, StatePtr state, std::string role_id,
                                   std::string permission_code) {
  return admin_change(kRoles, call.name, *state, [&] {
    // Just the role id is checked here; the permission code goes to the cloud as the caller gave
    // it.
    desktop::auth::admin_api::grant_permission(admin_client(*state), canonical_id(role_id),
                                               permission_code);
    return std::string("null");
  });
}

Answer foundation_revoke_permission(Engine&, const Call& call, StatePtr state, std::string role_id,
                                    std::string permission_code) {
  return admin_change(kRoles, call.name, *state, [&] {
    // As with the grant, an unknown permission code is not noticed on this side and is left to the
    // cloud's answer.
    desktop::auth::admin_api::revoke_permission(admin_client(*state), canonical_id(role_id),
                                                permission_code);
    return std::string("null");
  });
}

Answer foundation_create_role(Engine&, const Call& call, StatePtr state,
                              records::foundation::CreateRoleRequest request) {
  return admin_change(kRoles, call.name, *state, [&] {
    // The tenant comes from the command context and overwrites whatever the caller put in the
    // request, so a role is created in the tenant this state belongs to. Without a context nothing
    // is sent.
    auto context = resolve_command_context(*state);
    if (!context) throw error::internal(context.error());
    request.tenant_id = context.value().tenant_id;
    const RoleRecord role = desktop::auth::admin_api::create_role(admin_client(*state), request);
    // A failed local write is logged and swallowed, so the caller still gets the role that the
    // cloud created.
    store_answer(kRoles, call.name, "role", *state, role, &store_role_row);
    return records::write_text(role);
  });
}

Answer foundation_update_role(Engine&, const Call& call, StatePtr state, std::string id,
                              records::foundation::RolePatch patch, std::int64_t version) {
  return admin_change(kRoles, call.name, *state, [&] {
    const std::string role = canonical_id(id);
    // The version is the one the caller edited against and travels with the patch. The members are
    // set by position, so their order must follow the struct.
    const records::foundation::RoleUpdateBody body{patch.name, patch.description, patch.is_default,
                                                   version};
    const RoleRecord updated =
        desktop::auth::admin_api::update_role(admin_client(*state), role, body);
    // What is stored and returned is the cloud's record, with its new version, not the patch laid
    // over the local row.
    store_answer(kRoles, call.name, "role", *state, updated, &store_role_row);
    return records::write_text(updated);
  });
}

Answer foundation_delete_role(Engine&, const Call& call, StatePtr state, std::string id) {
  return admin_change(kRoles, call.name, *state, [&] {
    // The local row is not touched here, since the cloud answers no record to store; its removal
    // is left to the sync that follows.
    desktop::auth::admin_api::delete_role(admin_client(*state), canonical_id(id));
    return std::string("null");
  });
}

Answer foundation_create_user(Engine&, const Call& call, StatePtr state,
                              records::foundation::CreateUserRequest request) {
  return admin_change(kUsers, call.name, *state, [&] {
    auto context = resolve_command_context(*state);
    if (!context) throw error::internal(context.error());
    // Overwritten for the same reason as in the creation of a role: the caller does not choose the
    // tenant.
    request.tenant_id = context.value().tenant_id;
    const UserRecord user = desktop::auth::admin_api::create_user(admin_client(*state), request);
    store_answer(kUsers, call.name, "user", *state, user, &store_user_row);
    return records::write_text(user);
  });
}

Answer foundation_update_user(Engine&, const Call& call, StatePtr state, std::string id,
                              records::foundation::UserPatch patch, std::int64_t version) {
  return admin_change(kUsers, call.name, *state, [&] {
    const std::string user = canonical_id(id);
    // Positional initialisation: two members of the same type that changed places would still
    // compile and send one value under the other's name.
    const records::foundation::UserUpdateBody body{
        patch.full_name,           patch.phone, patch.avatar_url, patch.status, patch.all_locations,
        patch.default_location_id, version};
    const UserRecord updated =
        desktop::auth::admin_api::update_user(admin_client(*state), user, body);
    store_answer(kUsers, call.name, "user", *state, updated, &store_user_row);
    return records::write_text(updated);
  });
}

Answer foundation_delete_user(Engine&, const Call& call, StatePtr state, std::string id) {
  return admin_change(kUsers, call.name, *state, [&] {
    // As for a role, no local row is marked as deleted at this point.
    desktop::auth::admin_api::delete_user(admin_client(*state), canonical_id(id));
    return std::string("null");
  });
}

Answer foundation_change_password(Engine&, const Call& call, StatePtr state, std::string id,
                                  std::string new_password) {
  return admin_change(kUsers, call.name, *state, [&] {
    // The new password goes to the cloud alone; no local row or log field is written from it here.
    desktop::auth::admin_api::change_password(admin_client(*state), canonical_id(id), new_password);
    return std::string("null");
  });
}

// Inserts the role or overwrites the row with the same id, unless the local row is newer. With
// version 7 held, a record of version 6 changes nothing and raises no error, while 7 or 8 is
// written. An overwritten row keeps its tenant_id and created_at, and a row marked as deleted
// becomes live again because deleted_at is set to NULL.
void store_role_row(persistence::db::Executor& db, const RoleRecord& record) {
  namespace pdb = persistence::db;
  db.execute(
      "INSERT INTO roles (id, tenant_id, name, slug, description, is_system, is_default, version, "
      "deleted_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, NULL, $9, $10) "
      "ON CONFLICT (id) DO UPDATE SET name = excluded.name, slug = excluded.slug, description = "
      "excluded.description, is_system = excluded.is_system, is_default = excluded.is_default, "
      "version = excluded.version, deleted_at = NULL, updated_at = excluded.updated_at "
      "WHERE roles.version <= excluded.version",
      {pdb::Value::text(record.id.to_string()), pdb::Value::text(record.tenant_id.to_string()),
       pdb::Value::text(record.name), pdb::Value::text(record.slug),
       record.description ? pdb::Value::text(*record.description) : pdb::Value::null(),
       pdb::Value::boolean(record.is_system), pdb::Value::boolean(record.is_default),
       pdb::Value::i64(record.version), pdb::Value::text(record.created_at.to_rfc3339()),
       pdb::Value::text(record.updated_at.to_rfc3339())});
}

// Follows the same version rule as the role row. The password_hash column is missing from the
// conflict update on purpose of the statement's shape: a row that exists keeps the hash it has,
// and no hash is read from the record.
void store_user_row(persistence::db::Executor& db, const UserRecord& record) {
  namespace pdb = persistence::db;
  // Turns an absent time into SQL NULL, for the three optional timestamps of a user.
  const auto when = [](const std::optional<domain::shared::Timestamp>& t) {
    return t ? pdb::Value::text(t->to_rfc3339()) : pdb::Value::null();
  };
  // The placeholders do not line up with the columns: password_hash and deleted_at are literals,
  // so eighteen columns take sixteen values and $4 is full_name, the fifth column. A new column
  // must shift the later numbers and the value list together.
  db.execute(
      "INSERT INTO users (id, tenant_id, email, password_hash, full_name, phone, avatar_url, "
      "status, default_location_id, all_locations, email_verified_at, last_login_at, "
      "failed_login_attempts, locked_until, version, deleted_at, created_at, updated_at) VALUES "
      "($1, $2, $3, '', $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, NULL, $15, $16) "
      "ON CONFLICT (id) DO UPDATE SET email = excluded.email, full_name = excluded.full_name, "
      "phone = excluded.phone, avatar_url = excluded.avatar_url, status = excluded.status, "
      "default_location_id = excluded.default_location_id, all_locations = "
      "excluded.all_locations, email_verified_at = excluded.email_verified_at, last_login_at = "
      "excluded.last_login_at, failed_login_attempts = excluded.failed_login_attempts, "
      "locked_until = excluded.locked_until, version = excluded.version, deleted_at = NULL, "
      "updated_at = excluded.updated_at WHERE users.version <= excluded.version",
      {pdb::Value::text(record.id.to_string()), pdb::Value::text(record.tenant_id.to_string()),
       pdb::Value::text(record.email), pdb::Value::text(record.full_name),
       record.phone ? pdb::Value::text(*record.phone) : pdb::Value::null(),
       record.avatar_url ? pdb::Value::text(*record.avatar_url) : pdb::Value::null(),
       pdb::Value::text(record.status),
       record.default_location_id ? pdb::Value::text(record.default_location_id->to_string())
                                  : pdb::Value::null(),
       pdb::Value::boolean(record.all_locations), when(record.email_verified_at),
       when(record.last_login_at), pdb::Value::i64(record.failed_login_attempts),
       when(record.locked_until), pdb::Value::i64(record.version),
       pdb::Value::text(record.created_at.to_rfc3339()),
       pdb::Value::text(record.updated_at.to_rfc3339())});
}

// Returns nothing when the patch may be sent. The zone and currency names are looked up first, so
// their more specific messages win over the general rule when both would object.
std::optional<error::CommandError> check_tenant_settings(const nlohmann::json& settings) {
  if (!settings.is_object()) {
    // A patch that is not an object has no keys to look up, so the general rule alone decides on
    // it.
    if (const auto fault = domain::foundation::tenant_settings_fault(settings))
      return error::CommandError{"VALIDATION", fault->message};
    return std::nullopt;
  }
  // An absent zone is fine because a patch need not name one. A value that is present but not text
  // skips the lookup and is left to the general rule below.
  if (const auto zone = settings.find("timezone"); zone != settings.end() && zone->is_string()) {
    const std::string name = zone->get<std::string>();
    if (platform::reference::is_known_time_zone(name) == false)
      return error::CommandError{"VALIDATION",
                                 "Unknown time zone \"" + name +
                                     "\": use a name from the IANA time zone database, such as "
                                     "Asia/Karachi."};
  }
  // Handled like the zone: the lookup is made for text, and other kinds fall to the general rule.
  if (const auto code = settings.find("currencyCode");
      code != settings.end() && code->is_string()) {
    const std::string text = code->get<std::string>();
    if (platform::reference::is_known_currency(text) == false)
      return error::CommandError{"VALIDATION", "Unknown currency code \"" + text +
                                                   "\": use an ISO 4217 code, such as PKR."};
  }
  // The kinds, the texts' lengths and the size: the rule the cloud applies
  // to the same patch.
  if (const auto fault = domain::foundation::tenant_settings_fault(settings))
    return error::CommandError{"VALIDATION", fault->message};
  return std::nullopt;
}

// Returns the lock already held; the caller keeps the tenant row until the returned object is
// destroyed or unlocked. The mutex is one per process, shared by all states, and not recursive: a
// thread that already holds it must not call this again, nor call send_default, which takes it
// itself.
std::unique_lock<std::mutex> hold_tenant_row() {
  static std::mutex tenant_row;
  return std::unique_lock(tenant_row);
}

// Updates an existing row and inserts none, so a tenant without a local row stays without one and
// no error is raised. Unlike the role and user writes it does not compare versions: the last call
// wins. Callers therefore hold hold_tenant_row from the request to this write, or an older answer
// could land on a newer one.
void store_tenant_row(persistence::db::Executor& db, const TenantRecord& record) {
  namespace pdb = persistence::db;
  db.execute(
      "UPDATE tenants SET name = $1, currency_code = $2, timezone = $3, locale = $4, settings = "
      "$5, version = $6, "
      "updated_at = $7 WHERE id = $8",
      {pdb::Value::text(record.name), pdb::Value::text(record.currency_code),
       pdb::Value::text(record.timezone), pdb::Value::text(record.locale),
       pdb::Value::text(record.settings.dump()), pdb::Value::i64(record.version),
       pdb::Value::text(record.updated_at.to_rfc3339()), pdb::Value::text(record.id.to_string())});
}

namespace {

// Shared by the steps around the default location, which report trouble as a warning and carry on
// instead of failing their caller.
void warn_default_location(std::string_view command, std::string_view message,
                           const std::string& error) {
  logging::Event event;
  event.level = logging::Level::warn;
  event.target = std::string(kTenantSettings.target);
  event.span = std::string(command);
  event.message = std::string(message);
  event.fields.push_back({"error", error});
  logging::write(std::move(event));
}

// Drops the reason when there is no context, so callers treat it as nothing to do yet.
std::optional<std::string> tenant_of_state(const CommandState& state) {
  const auto context = resolve_command_context(state);
  if (!context) return std::nullopt;
  return context.value().tenant_id.to_string();
}

// The cloud's judgement of the default itself, which a later attempt would
// meet again.
bool refused_for_good(const error::CommandError& failure) {
  // Decides whether a noted default is given up or kept. These codes end it; any other, such as
  // OFFLINE or a conflict that outlasted the retries, counts as NotNow and leaves the note for a
  // later attempt.
  return failure.code == "VALIDATION_ERROR" || failure.code == "VALIDATION" ||
         failure.code == "FORBIDDEN";
}

// What a noted default was made over: the default this device's copy named
// then, and that copy's version.
struct NotedOver {
  std::optional<std::string> location;
  std::int64_t version = 0;
};

// Sends the location as a one-key settings patch against the version held locally, and stores the
// answer. The parameter over is given when an earlier note is replayed, and turns on the check for
// a newer default; a default sent at once passes none. The caller must not hold the tenant row.
DefaultShareOutcome send_default(const CommandState& state, const std::string& location,
                                 const std::optional<NotedOver>& over) {
  // A state without a cloud (a build or a test without one) has no one to tell yet.
  if (!state.cloud_client || !state.db)
    return {DefaultShared::NotNow, error::CommandError{"OFFLINE", "no cloud to tell"}};
  // Checked before the lock is taken, so an offline device does not make other writers of the
  // tenant row wait.
  if (auto offline = ensure_online(state)) return {DefaultShared::NotNow, *offline};
  const nlohmann::json settings = {{"defaultLocationId", location}};
  DefaultShareOutcome outcome;
  {
    // Held over all rounds, so no other change of settings from this process comes between reading
    // the version, sending the patch and storing the answer.
    std::unique_lock tenant_row = hold_tenant_row();
    try {
      for (int round = 0;; ++round) {
        // Read again in each round, because a conflict reload changes the version. For a note made
        // over location A at version 4, a row at version 5 naming B ends as Superseded, while a
        // row at version 5 that still names A goes on to the request.
        const auto held = held_default_location(state);
        if (!held) return {DefaultShared::NotNow, error::internal("no tenants row")};
        // The cloud's copy moved on since the note was made, naming another
        // default: that one was named after this device last heard.
        if (over && held->version != over->version &&
            held->location.value_or("") != over->location.value_or(""))
          return {DefaultShared::Superseded, std::nullopt};
        std::optional<error::CommandError> failure;
        try {
          const TenantRecord record = desktop::auth::admin_api::update_tenant_settings(
              admin_client(state),
              records::foundation::TenantSettingsPatchBody{settings, held->version});
          store_tenant_row(*state.db, record);
          outcome = {DefaultShared::Taken, std::nullopt};
          break;
        } catch (const error::CommandError& e) {
          failure = e;
        } catch (const std::exception& e) {
          failure = error::map_failure(e);
        }
        // Rounds 0 and 1 answer a conflict by storing the cloud's current row and trying again
        // with its version. A conflict in round 2 falls through, so at most three updates are sent
        // and the last conflict is returned as NotNow.
        if (round < 2 && (failure->code == "VERSION_CONFLICT" || failure->code == "CONFLICT")) {
          store_tenant_row(*state.db,
                           desktop::auth::admin_api::get_tenant_settings(admin_client(state)));
          continue;
        }
        return {refused_for_good(*failure) ? DefaultShared::Refused : DefaultShared::NotNow,
                failure};
      }
    } catch (const error::CommandError& e) {
      // The inner handlers take what the update throws; these outer ones take what escapes the
      // reload after a conflict.
      return {refused_for_good(e) ? DefaultShared::Refused : DefaultShared::NotNow, e};
    } catch (const std::exception& e) {
      return {DefaultShared::NotNow, error::map_failure(e)};
    }
  }
  // The cloud's row may bring another device's change of zone with it.
  if (state.remake_stale_kept_tables) state.remake_stale_kept_tables();
  // Reached by the break alone, so the outcome here is Taken with no failure. The lock has been
  // released by the end of the block above, before the tables are remade.
  return outcome;
}

// The caller must have checked state.db, which is used here without a test. Deleting when there is
// no note changes nothing.
void drop_noted_default(const CommandState& state, const std::string& tenant) {
  state.db->execute("DELETE FROM unshared_default_location WHERE tenant_id = $1",
                    {persistence::db::Value::text(tenant)});
}

}  // namespace

// Tells apart a copy that cannot be read (no result), settings without the key (stated is false),
// a key set to null (stated without a location) and a named location. No context, no database, no
// row and a failed query all give no result.
std::optional<HeldDefaultLocation> held_default_location(const CommandState& state) {
  const auto tenant = tenant_of_state(state);
  if (!tenant || !state.db) return std::nullopt;
  try {
    const auto row = state.db->fetch_optional(
        "SELECT version, json_type(settings, '$.defaultLocationId') AS kind, "
        "json_extract(settings, '$.defaultLocationId') AS id FROM tenants WHERE id = $1",
        {persistence::db::Value::text(*tenant)});
    if (!row) return std::nullopt;
    HeldDefaultLocation held;
    held.version = row->i64("version");
    // json_type yields SQL NULL for a missing key but the text null for a JSON null, whereas
    // json_extract yields SQL NULL for both. The kind column is what keeps "not said" and "said to
    // be none" apart.
    held.stated = !row->is_null("kind");
    if (!row->is_null("id")) held.location = row->text("id");
    return held;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Sends without a note to compare with, so the outcome cannot be Superseded: the newest wish goes
// out whatever the copy names.
DefaultShareOutcome send_default_location(const CommandState& state, const std::string& location) {
  return send_default(state, location, std::nullopt);
}

// Shares a newly named default, or notes it for later. A caller that has already sent it passes
// the outcome in sent, which prevents a second request; before is the default and version held
// ahead of the change.
void share_default_location(const CommandState& state, std::string_view command,
                            const std::string& location,
                            const std::optional<HeldDefaultLocation>& before,
                            const std::optional<DefaultShareOutcome>& sent) {
  const DefaultShareOutcome outcome = sent ? *sent : send_default(state, location, std::nullopt);
  const auto tenant = tenant_of_state(state);
  if (!tenant || !state.db) return;
  try {
    // Taken, Superseded and Refused are all final, so an older note has no further use. A warning
    // is written just when the outcome carries a failure.
    if (outcome.how != DefaultShared::NotNow) {
      drop_noted_default(state, *tenant);
      if (outcome.failure)
        warn_default_location(command, "the default location was not sent to the cloud",
                              outcome.failure->display());
      return;
    }
    // From here on the default is still unshared; the note written below is what
    // share_noted_default_location picks up.
    warn_default_location(command, "the default location was not sent to the cloud",
                          outcome.failure ? outcome.failure->display() : std::string());
    // A second default named before the first was shared keeps what the
    // first was made over.
    state.db->execute(
        "INSERT INTO unshared_default_location (tenant_id, location_id, over_location_id, "
        "over_version, noted_at) VALUES ($1, $2, $3, $4, $5) ON CONFLICT (tenant_id) DO UPDATE "
        "SET location_id = excluded.location_id",
        {persistence::db::Value::text(*tenant), persistence::db::Value::text(location),
         before && before->location ? persistence::db::Value::text(*before->location)
                                    : persistence::db::Value::null(),
         persistence::db::Value::i64(before ? before->version : 0),
         persistence::db::Value::text(domain::shared::SystemClock().now().to_rfc3339())});
  } catch (const std::exception& e) {
    warn_default_location(command, "could not note the default location for the next sync",
                          e.what());
  }
}

// Replays the note, if there is one, and reports trouble as warnings, so a caller in the middle of
// a sync is not interrupted.
void share_noted_default_location(const CommandState& state) {
  constexpr std::string_view kCommand = "share_noted_default_location";
  const auto tenant = tenant_of_state(state);
  if (!tenant || !state.db) return;
  try {
    const auto note = state.db->fetch_optional(
        "SELECT location_id, over_location_id, over_version FROM unshared_default_location "
        "WHERE tenant_id = $1",
        {persistence::db::Value::text(*tenant)});
    if (!note) return;
    // With this the replay can see whether the cloud's copy has moved to another default since the
    // note was written.
    const NotedOver over{note->optional_text("over_location_id"), note->i64("over_version")};
    const auto outcome = send_default(state, note->text("location_id"), over);
    // The note stays, so a later call tries again.
    if (outcome.how == DefaultShared::NotNow) return;
    // Dropped before the reload below, so that a reload that fails cannot leave a refused default
    // to be sent again.
    drop_noted_default(state, *tenant);
    if (outcome.how == DefaultShared::Refused) {
      warn_default_location(kCommand, "the cloud refused the default location named offline",
                            outcome.failure ? outcome.failure->display() : std::string());
      // This device's copy still names it: the cloud's settings again.
      std::unique_lock tenant_row = hold_tenant_row();
      // Possible because send_default has released its own lock by now. If the request throws, the
      // handlers below log it, and the local copy keeps the refused location for the time being.
      store_tenant_row(*state.db,
                       desktop::auth::admin_api::get_tenant_settings(admin_client(state)));
    }
  } catch (const error::CommandError& e) {
    warn_default_location(kCommand, "the default location named offline was not shared",
                          e.display());
  } catch (const std::exception& e) {
    warn_default_location(kCommand, "the default location named offline was not shared", e.what());
  }
}

// Brings the locations' marks in line with the settings after a pull. The note is shared before
// the settings are read, because sharing can rewrite the tenant row, and the marks must follow the
// row as it ends up.
void follow_pulled_default_location(const CommandState& state) {
  // Marks that followed the settings before and were refused at push give
  // way first: the marks below follow the settings over the server's rows.
  sync::give_way_to_the_server(state);
  share_noted_default_location(state);
  const auto held = held_default_location(state);
  // Settings that say nothing about a default leave the marks as they are; a default stated as
  // null goes on with named empty.
  if (!held || !held->stated) return;
  std::optional<Uuid> named;
  if (held->location) {
    // Text that is not a valid id is treated like null: named stays empty.
    if (auto id = Uuid::parse(*held->location)) named = id.value();
  }
  (void)inventory::follow_tenant_default_location(state, "follow_pulled_default_location", named);
}

// Does not use admin_change: it must hold the tenant row, reload it after a conflict and ask for a
// sync without waiting. The order is checks, request, local store, unlock, marks, sync request,
// answer.
Answer foundation_update_tenant_settings(Engine&, const Call& call, StatePtr state,
                                         nlohmann::json settings, std::int64_t version) {
  // Every refusal of this command goes through here, so each is logged once and answered with the
  // same failure.
  const auto fail = [&](const error::CommandError& failure) {
    detail::write_failure_event(kTenantSettings, call.name, failure);
    return Answer::failure(failure);
  };
  if (auto offline = ensure_online(*state)) return fail(*offline);
  // Values the rest of the system reads as a zone or a currency are checked
  // before anything is sent: the cloud would keep them as given.
  if (auto invalid = check_tenant_settings(settings)) return fail(*invalid);

  // A change of the default location is followed by the locations' own marks.
  std::optional<std::optional<domain::shared::Uuid>> named_default;
  // The outer optional says whether the patch has the key at all, the inner one which location it
  // names. Without the key the marks are left alone; with null, a non-string or an invalid id the
  // inner one stays empty. This must be read before the settings are moved into the request body.
  if (settings.is_object()) {
    if (const auto it = settings.find("defaultLocationId"); it != settings.end()) {
      named_default.emplace();
      if (it->is_string()) {
        if (auto id = domain::shared::Uuid::parse(it->get<std::string>())) *named_default = *id;
      }
    }
  }

  std::optional<TenantRecord> record;
  std::optional<error::CommandError> failure;
  // From the request until its answer (or the row reloaded after a conflict)
  // is stored, so that the answers land in the order the cloud gave them.
  std::unique_lock tenant_row = hold_tenant_row();
  try {
    // The settings are moved out here and must not be read afterwards.
    const records::foundation::TenantSettingsPatchBody body{std::move(settings), version};
    record = desktop::auth::admin_api::update_tenant_settings(admin_client(*state), body);
  } catch (const error::CommandError& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = error::map_failure(e);
  }

  // Still under the lock taken for the request, so the reloaded row cannot be overwritten by an
  // earlier answer from this process.
  if (failure && (failure->code == "VERSION_CONFLICT" || failure->code == "CONFLICT")) {
    // Bring the cloud's current row down at once, so that the next read shows
    // the version to edit against.
    std::optional<TenantRecord> current;
    std::optional<error::CommandError> reload_failure;
    try {
      current = desktop::auth::admin_api::get_tenant_settings(admin_client(*state));
    } catch (const error::CommandError& e) {
      reload_failure = e;
    } catch (const std::exception& e) {
      reload_failure = error::map_failure(e);
    }
    // A failed reload is logged and no more: the caller still receives the original conflict.
    if (reload_failure) {
      logging::Event event;
      event.level = logging::Level::warn;
      event.target = std::string(kTenantSettings.target);
      event.span = call.name;
      event.message = "could not reload tenant row after conflict";
      event.fields.push_back({"error", reload_failure->display()});
      logging::write(std::move(event));
    }
    if (current) {
      try {
        if (!state->db) throw std::runtime_error("database not available");
        store_tenant_row(*state->db, *current);
      } catch (const std::exception& e) {
        // A failed local write does replace the conflict in the answer, and returns before a sync
        // is asked for. The lock is released as it goes out of scope.
        return fail(error::CommandError{"INTERNAL",
                                        std::string("reload tenant after conflict: ") + e.what()});
      }
    }
  }

  if (!failure && record) {
    // Deliberately beyond the pull-only rule of the tenants mirror: the row
    // takes the cloud's own answer at once (the same write as the conflict
    // reload, no outbox, no audit). The settings page edits against the local
    // row's version, and the sync cycle below may not bring the new row down
    // (no pull yet, offline, or a failed cycle); without this, the next save
    // would quote the old version and be refused as a conflict.
    try {
      if (!state->db) throw std::runtime_error("database not available");
      store_tenant_row(*state->db, *record);
      // A new zone puts the kept report figures on other days.
      if (state->remake_stale_kept_tables) state->remake_stale_kept_tables();
    } catch (const std::exception& e) {
      // A warning is enough: the cloud has accepted the change, so the command goes on and answers
      // with its record.
      logging::Event event;
      event.level = logging::Level::warn;
      event.target = std::string(kTenantSettings.target);
      event.span = call.name;
      event.message = "could not store the updated tenant row";
      event.fields.push_back({"error", e.what()});
      logging::write(std::move(event));
    }
  }

  // Released by hand, before the marks are changed and the sync is requested, as the tenant row is
  // not written again in this command.
  tenant_row.unlock();

  if (!failure && record && named_default) {
    // The cloud named the default anew: a default named offline before is
    // given up, as any save made against an older copy.
    try {
      // Without this a later share_noted_default_location would take up the older note again after
      // the user has already chosen anew.
      if (const auto tenant = tenant_of_state(*state); tenant && state->db)
        drop_noted_default(*state, *tenant);
    } catch (const std::exception& e) {
      warn_default_location(call.name, "could not drop the default location named offline",
                            e.what());
    }
    (void)inventory::follow_tenant_default_location(*state, call.name, *named_default);
  }

  // The cloud holds the change and the local row its answer: the cycle
  // that brings the rest down runs on its own, never before the answer (a
  // push of a long queue would hold the save for minutes).
  request_post_admin_sync(*state);
  // Comes after the sync request, so a refused change also asks for a sync, unlike in
  // admin_change. Past this line the record is set, because the request either filled it or left a
  // failure.
  if (failure) return fail(*failure);

  auto context = resolve_command_context(*state);
  if (!context) return fail(error::internal(context.error()));
  // Done on the record after it was stored, so what is attached goes into the answer and not into
  // the tenants table.
  attach_tenant_options(*state, context.value(), *record);
  return Answer::success(records::write_text(*record));
}

}  // namespace ferrovane::desktop::commands::foundation

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::foundation::CreateRoleRequest>;
// An explicit instantiation generates the reader's members in this object file, where other files
// can link to them.
template struct ArgumentReader<records::foundation::RolePatch>;
template struct ArgumentReader<records::foundation::CreateUserRequest>;
template struct ArgumentReader<records::foundation::UserPatch>;

}  // namespace ferrovane::desktop::commands

#include "desktop/commands/foundation/admin_changes.hpp"

#include "desktop/auth/admin_api.hpp"
#include "desktop/commands/foundation/admin_reads.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/error/area_mappers.hpp"
#include "desktop/logging/events.hpp"
#include "persistence/db/value.hpp"

namespace ferrovane::desktop::commands::foundation {

namespace {

using domain::shared::Uuid;
using records::foundation::RoleRecord;
using records::foundation::TenantRecord;
using records::foundation::UserRecord;

constexpr FrameSpec kRoles{"desktop_app_lib::commands::foundation::roles", Area::Foundation};
constexpr FrameSpec kUsers{"desktop_app_lib::commands::foundation::users", Area::Foundation};
constexpr FrameSpec kTenantSettings{"desktop_app_lib::commands::foundation::tenant_settings",
                                    Area::Foundation};

// The canonical text of an id argument, or INVALID_ID with the text as given.
std::string canonical_id(const std::string& text) {
  auto id = Uuid::parse(text);
  if (!id) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + text};
  return id.value().to_string();
}

// The administration client of the state's device.
auth::admin_api::AdminClient admin_client(const CommandState& state) {
  if (!state.cloud_client) throw error::internal("cloud client not available");
  return {*state.cloud_client, state.device_id};
}

// The shared road: online guard, the body (id checks, request, answer
// reading), then the post-administration sync after success only.
template <class Body>
Answer admin_change(const FrameSpec& spec, std::string_view command, const CommandState& state,
                    Body&& body) {
  std::optional<error::CommandError> failure = ensure_online(state);
  std::string result = "null";
  if (!failure) {
    try {
      result = body();
    } catch (const error::CommandError& e) {
      failure = e;
    } catch (const std::exception& e) {
      failure = error::map_failure(e);
    }
  }
  if (failure) {
    detail::write_failure_event(spec, command, *failure);
    return Answer::failure(*failure);
  }
  run_post_admin_sync(state);
  return Answer::success(std::move(result));
}

}  // namespace

Answer foundation_assign_role(Engine&, const Call& call, StatePtr state, std::string role_id,
                              std::string user_id) {
  return admin_change(kRoles, call.name, *state, [&] {
    const std::string role = canonical_id(role_id);
    auth::admin_api::assign_role(admin_client(*state), role, canonical_id(user_id));
    return std::string("null");
  });
}

Answer foundation_revoke_role(Engine&, const Call& call, StatePtr state, std::string role_id,
                              std::string target_user_id) {
  return admin_change(kRoles, call.name, *state, [&] {
    const std::string role = canonical_id(role_id);
    auth::admin_api::revoke_role(admin_client(*state), role, canonical_id(target_user_id));
    return std::string("null");
  });
}

Answer foundation_grant_permission(Engine&, const Call& call, StatePtr state, std::string role_id,
                                   std::string permission_code) {
  return admin_change(kRoles, call.name, *state, [&] {
    auth::admin_api::grant_permission(admin_client(*state), canonical_id(role_id), permission_code);
    return std::string("null");
  });
}

Answer foundation_revoke_permission(Engine&, const Call& call, StatePtr state, std::string role_id,
                                    std::string permission_code) {
  return admin_change(kRoles, call.name, *state, [&] {
    auth::admin_api::revoke_permission(admin_client(*state), canonical_id(role_id),
                                       permission_code);
    return std::string("null");
  });
}

Answer foundation_create_role(Engine&, const Call& call, StatePtr state,
                              records::foundation::CreateRoleRequest request) {
  return admin_change(kRoles, call.name, *state, [&] {
    auto context = resolve_command_context(*state);
    if (!context) throw error::internal(context.error());
    request.tenant_id = context.value().tenant_id;
    return records::write_text(auth::admin_api::create_role(admin_client(*state), request));
  });
}

Answer foundation_update_role(Engine&, const Call& call, StatePtr state, std::string id,
                              records::foundation::RolePatch patch, std::int64_t version) {
  return admin_change(kRoles, call.name, *state, [&] {
    const std::string role = canonical_id(id);
    const records::foundation::RoleUpdateBody body{patch.name, patch.description, patch.is_default,
                                                   version};
    return records::write_text(auth::admin_api::update_role(admin_client(*state), role, body));
  });
}

Answer foundation_delete_role(Engine&, const Call& call, StatePtr state, std::string id) {
  return admin_change(kRoles, call.name, *state, [&] {
    auth::admin_api::delete_role(admin_client(*state), canonical_id(id));
    return std::string("null");
  });
}

Answer foundation_create_user(Engine&, const Call& call, StatePtr state,
                              records::foundation::CreateUserRequest request) {
  return admin_change(kUsers, call.name, *state, [&] {
    auto context = resolve_command_context(*state);
    if (!context) throw error::internal(context.error());
    request.tenant_id = context.value().tenant_id;
    return records::write_text(auth::admin_api::create_user(admin_client(*state), request));
  });
}

Answer foundation_update_user(Engine&, const Call& call, StatePtr state, std::string id,
                              records::foundation::UserPatch patch, std::int64_t version) {
  return admin_change(kUsers, call.name, *state, [&] {
    const std::string user = canonical_id(id);
    const records::foundation::UserUpdateBody body{
        patch.full_name,           patch.phone, patch.avatar_url, patch.status, patch.all_locations,
        patch.default_location_id, version};
    return records::write_text(auth::admin_api::update_user(admin_client(*state), user, body));
  });
}

Answer foundation_delete_user(Engine&, const Call& call, StatePtr state, std::string id) {
  return admin_change(kUsers, call.name, *state, [&] {
    auth::admin_api::delete_user(admin_client(*state), canonical_id(id));
    return std::string("null");
  });
}

Answer foundation_change_password(Engine&, const Call& call, StatePtr state, std::string id,
                                  std::string new_password) {
  return admin_change(kUsers, call.name, *state, [&] {
    auth::admin_api::change_password(admin_client(*state), canonical_id(id), new_password);
    return std::string("null");
  });
}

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

Answer foundation_update_tenant_settings(Engine&, const Call& call, StatePtr state,
                                         nlohmann::json settings, std::int64_t version) {
  const auto fail = [&](const error::CommandError& failure) {
    detail::write_failure_event(kTenantSettings, call.name, failure);
    return Answer::failure(failure);
  };
  if (auto offline = ensure_online(*state)) return fail(*offline);

  std::optional<TenantRecord> record;
  std::optional<error::CommandError> failure;
  try {
    const records::foundation::TenantSettingsPatchBody body{std::move(settings), version};
    record = auth::admin_api::update_tenant_settings(admin_client(*state), body);
  } catch (const error::CommandError& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = error::map_failure(e);
  }

  if (failure && (failure->code == "VERSION_CONFLICT" || failure->code == "CONFLICT")) {
    // Bring the cloud's current row down at once, so that the next read shows
    // the version to edit against.
    std::optional<TenantRecord> current;
    std::optional<error::CommandError> reload_failure;
    try {
      current = auth::admin_api::get_tenant_settings(admin_client(*state));
    } catch (const error::CommandError& e) {
      reload_failure = e;
    } catch (const std::exception& e) {
      reload_failure = error::map_failure(e);
    }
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
    } catch (const std::exception& e) {
      logging::Event event;
      event.level = logging::Level::warn;
      event.target = std::string(kTenantSettings.target);
      event.span = call.name;
      event.message = "could not store the updated tenant row";
      event.fields.push_back({"error", e.what()});
      logging::write(std::move(event));
    }
  }

  run_post_admin_sync(*state);
  if (failure) return fail(*failure);

  auto context = resolve_command_context(*state);
  if (!context) return fail(error::internal(context.error()));
  attach_tenant_options(*state, context.value(), *record);
  return Answer::success(records::write_text(*record));
}

}  // namespace ferrovane::desktop::commands::foundation

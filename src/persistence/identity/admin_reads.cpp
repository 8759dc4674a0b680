#include "persistence/identity/admin_reads.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"

namespace ferrovane::persistence::identity {

namespace {

using domain::errors::FoundationError;
using domain::shared::Timestamp;
using domain::shared::Uuid;

Timestamp admin_reads_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

std::optional<Timestamp> optional_utc(const db::Row& row, std::string_view column) {
  if (auto t = row.optional_timestamp(column)) return admin_reads_utc(*t);
  return std::nullopt;
}

constexpr std::string_view kListPermissionsSql = R"(
                    SELECT
                        p.id,
                        p.code,
                        p.resource,
                        p.action,
                        p.description,
                        p.category,
                        p.version,
                        r.name AS role_name
                    FROM permissions p
                    LEFT JOIN role_permissions rp
                        ON rp.permission_id = p.id
                       AND rp.deleted_at IS NULL
                    LEFT JOIN roles r
                        ON r.id = rp.role_id
                       AND r.deleted_at IS NULL
                    WHERE p.deleted_at IS NULL
                    ORDER BY p.code, r.name
                    )";

constexpr std::string_view kListRolesSql = R"(
                    SELECT * FROM roles
                    WHERE tenant_id = $1 AND deleted_at IS NULL
                    )";

constexpr std::string_view kFindRoleSql = R"(
                    SELECT * FROM roles
                    WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL
                    )";

constexpr std::string_view kUsersBaseSql =
    "SELECT * FROM users WHERE tenant_id = $1 AND deleted_at IS NULL";

constexpr std::string_view kFindUserSql =
    "SELECT * FROM users WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";

constexpr std::string_view kRoleNamesSql =
    "SELECT r.name FROM user_roles ur JOIN roles r ON r.id = ur.role_id WHERE ur.tenant_id = $1 "
    "AND "
    "ur.user_id = $2 AND ur.deleted_at IS NULL AND r.deleted_at IS NULL";

// failed_login_attempts is a 32-bit count; a stored value beyond that range
// (either sign) shows as the largest 32-bit value.
std::int32_t attempts_column(const db::Row& row) {
  const std::int64_t wide = row.i64("failed_login_attempts");
  if (wide < std::numeric_limits<std::int32_t>::min() ||
      wide > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(wide);
}

}  // namespace

PermissionRecord permission_from_row(const db::Row& row) {
  PermissionRecord p;
  p.id = db::uuid_column(row, "id");
  p.code = row.text("code");
  p.resource = row.text("resource");
  p.action = row.text("action");
  p.description = row.text("description");
  p.category = row.text("category");
  p.version = row.i64("version");
  return p;
}

std::vector<PermissionRecord> list_with_roles(db::Executor& db) {
  return repo_call<FoundationError>([&] {
    const auto rows = db.fetch_all(kListPermissionsSql);
    std::map<std::string, PermissionRecord> by_code;
    for (const auto& row : rows) {
      PermissionRecord decoded = permission_from_row(row);
      auto [it, inserted] = by_code.try_emplace(decoded.code, decoded);
      (void)inserted;
      if (auto name = row.optional_text("role_name")) {
        auto& roles = it->second.roles;
        if (std::find(roles.begin(), roles.end(), *name) == roles.end()) roles.push_back(*name);
      }
    }
    // std::map orders its keys by byte comparison already.
    std::vector<PermissionRecord> out;
    out.reserve(by_code.size());
    for (auto& [code, record] : by_code) out.push_back(std::move(record));
    return out;
  });
}

RoleRecord role_from_row(const db::Row& row) {
  RoleRecord r;
  r.id = db::uuid_column(row, "id");
  r.tenant_id = db::uuid_column(row, "tenant_id");
  r.name = row.text("name");
  r.slug = row.text("slug");
  r.description = row.optional_text("description");
  r.is_system = row.boolean("is_system");
  r.is_default = row.boolean("is_default");
  r.version = row.i64("version");
  r.created_at = admin_reads_utc(row.timestamp("created_at"));
  r.updated_at = admin_reads_utc(row.timestamp("updated_at"));
  return r;
}

std::vector<RoleRecord> list_roles(db::Executor& db, const Uuid& tenant_id) {
  return repo_call<FoundationError>([&] {
    const auto rows = db.fetch_all(kListRolesSql, {db::uuid_value(db.backend(), tenant_id)});
    std::vector<RoleRecord> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(role_from_row(row));
    return out;
  });
}

std::optional<RoleRecord> find_role(db::Executor& db, const Uuid& tenant_id, const Uuid& role_id) {
  return repo_call<FoundationError>([&]() -> std::optional<RoleRecord> {
    const auto b = db.backend();
    auto row =
        db.fetch_optional(kFindRoleSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, role_id)});
    if (!row) return std::nullopt;
    return role_from_row(*row);
  });
}

std::string like_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

UserRecord user_from_row(const db::Row& row) {
  UserRecord u;
  u.id = db::uuid_column(row, "id");
  u.tenant_id = db::uuid_column(row, "tenant_id");
  u.email = row.text("email");
  u.full_name = row.text("full_name");
  u.phone = row.optional_text("phone");
  u.avatar_url = row.optional_text("avatar_url");
  u.all_locations = row.boolean("all_locations");
  u.default_location_id = db::optional_uuid_column(row, "default_location_id");
  u.status = row.text("status");
  u.email_verified_at = optional_utc(row, "email_verified_at");
  u.last_login_at = optional_utc(row, "last_login_at");
  u.failed_login_attempts = attempts_column(row);
  u.locked_until = optional_utc(row, "locked_until");
  u.version = row.i64("version");
  u.created_at = admin_reads_utc(row.timestamp("created_at"));
  u.updated_at = admin_reads_utc(row.timestamp("updated_at"));
  return u;
}

std::vector<std::string> find_role_names(db::Executor& db, const Uuid& tenant_id,
                                         const Uuid& user_id) {
  return repo_call<FoundationError>([&] {
    const auto b = db.backend();
    const auto rows =
        db.fetch_all(kRoleNamesSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, user_id)});
    std::vector<std::string> names;
    names.reserve(rows.size());
    for (const auto& row : rows) {
      std::string name;
      try {
        name = row.text("name");
      } catch (const db::Error&) {
        name.clear();
      }
      names.push_back(std::move(name));
    }
    return names;
  });
}

std::vector<UserRecord> find_users(db::Executor& db, const Uuid& tenant_id,
                                   const UserListFilter& filter) {
  return repo_call<FoundationError>([&] {
    const auto b = db.backend();
    std::string sql(kUsersBaseSql);
    db::Values values{db::uuid_value(b, tenant_id)};
    if (filter.status) {
      values.push_back(db::Value::text(*filter.status));
      sql += " AND status = $" + std::to_string(values.size());
    }
    if (filter.search) {
      values.push_back(db::Value::text(like_pattern(*filter.search)));
      const std::string n = std::to_string(values.size());
      sql += " AND (email LIKE $" + n + " ESCAPE '\\' OR full_name LIKE $" + n + " ESCAPE '\\')";
    }
    const auto rows = db.fetch_all(sql, values);
    std::vector<UserRecord> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
      UserRecord u = user_from_row(row);
      u.roles = find_role_names(db, tenant_id, u.id);
      out.push_back(std::move(u));
    }
    return out;
  });
}

std::optional<UserRecord> find_user_by_id(db::Executor& db, const Uuid& tenant_id, const Uuid& id) {
  return repo_call<FoundationError>([&]() -> std::optional<UserRecord> {
    const auto b = db.backend();
    auto row =
        db.fetch_optional(kFindUserSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) return std::nullopt;
    UserRecord u = user_from_row(*row);
    u.roles = find_role_names(db, tenant_id, u.id);
    return u;
  });
}

}  // namespace ferrovane::persistence::identity

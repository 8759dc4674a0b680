#include "persistence/identity/permission_repository.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/error.hpp"
#include "persistence/logging.hpp"

namespace ferrovane::persistence::identity {
namespace {

constexpr std::string_view kRoleQuery = R"(
                    SELECT DISTINCT p.code
                    FROM permissions p
                    INNER JOIN role_permissions rp ON rp.permission_id = p.id
                    INNER JOIN user_roles ur ON ur.role_id = rp.role_id
                    WHERE ur.tenant_id = $1
                      AND ur.user_id = $2
                      AND rp.tenant_id = $3
                      AND ur.deleted_at IS NULL
                      AND rp.deleted_at IS NULL
                      AND p.deleted_at IS NULL
                    )";

// One code: the permission by its unique code, the user's live roles, then
// the grant of that permission to one of them (each an index seek), so the
// check costs the same whatever number of codes the user holds.
constexpr std::string_view kHoldsQuery = R"(
                    SELECT 1 AS held
                    FROM permissions p
                    INNER JOIN role_permissions rp ON rp.permission_id = p.id
                    INNER JOIN user_roles ur ON ur.role_id = rp.role_id
                    WHERE p.code = $4
                      AND ur.tenant_id = $1
                      AND ur.user_id = $2
                      AND rp.tenant_id = $3
                      AND ur.deleted_at IS NULL
                      AND rp.deleted_at IS NULL
                      AND p.deleted_at IS NULL
                    LIMIT 1
                    )";

// Whether the role tables grant the user any code at all.
constexpr std::string_view kHoldsAnyQuery = R"(
                    SELECT 1 AS held
                    FROM permissions p
                    INNER JOIN role_permissions rp ON rp.permission_id = p.id
                    INNER JOIN user_roles ur ON ur.role_id = rp.role_id
                    WHERE ur.tenant_id = $1
                      AND ur.user_id = $2
                      AND rp.tenant_id = $3
                      AND ur.deleted_at IS NULL
                      AND rp.deleted_at IS NULL
                      AND p.deleted_at IS NULL
                    LIMIT 1
                    )";

constexpr std::string_view kCacheQuery =
    "SELECT permissions_json FROM user_profile_cache WHERE tenant_id = $1 AND user_id = $2 LIMIT 1";

std::vector<std::string> cached_codes(db::Executor& db, const domain::shared::Uuid& tenant_id,
                                      const domain::shared::Uuid& user_id) {
  std::optional<db::Row> row;
  try {
    row = db.fetch_optional(kCacheQuery, {db::Value::text(tenant_id.to_string()),
                                          db::Value::text(user_id.to_string())});
  } catch (const db::Error&) {
    return {};  // the cache is a stand-in only; its failure denies, quietly
  }
  if (!row) return {};
  std::string text;
  try {
    if (row->is_null("permissions_json")) return {};
    text = row->text("permissions_json");
  } catch (const db::Error&) {
    return {};
  }
  return parse_cached_codes(text);
}

}  // namespace

std::vector<std::string> parse_cached_codes(std::string_view json_text) {
  nlohmann::json value = nlohmann::json::parse(json_text, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return {};
  std::vector<std::string> codes;
  codes.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_string()) return {};
    codes.push_back(element.get<std::string>());
  }
  return codes;
}

std::vector<std::string> granted_permission_codes(db::Executor& db,
                                                  const domain::shared::Uuid& tenant_id,
                                                  const domain::shared::Uuid& user_id) {
  using domain::errors::AccessError;
  std::vector<db::Row> rows;
  try {
    rows = db.fetch_all(kRoleQuery, {db::Value::uuid(tenant_id), db::Value::uuid(user_id),
                                     db::Value::uuid(tenant_id)});
  } catch (const db::Error& e) {
    throw AccessError(AccessError::Variant::Repository, std::string(e.what()));
  }
  std::vector<std::string> codes;
  codes.reserve(rows.size());
  for (const db::Row& row : rows) {
    try {
      if (row.is_null("code")) continue;
      codes.push_back(row.text("code"));
    } catch (const db::Error&) {
      // A row whose code does not read as text grants nothing.
    }
  }
  return codes;
}

std::vector<std::string> user_permission_codes(db::Executor& db,
                                               const domain::shared::Uuid& tenant_id,
                                               const domain::shared::Uuid& user_id) {
  auto codes = granted_permission_codes(db, tenant_id, user_id);
  if (!codes.empty() || db.backend() != db::BackendKind::Sqlite) return codes;

  codes = cached_codes(db, tenant_id, user_id);
  if (!codes.empty()) {
    logging::write(logging::Level::trace, kPermissionLogTarget,
                   "permission_repo: using login-cache fallback (sync not yet complete) "
                   "tenant_id={} user_id={} count={}",
                   tenant_id.to_string(), user_id.to_string(), codes.size());
  }
  return codes;
}

bool user_holds_permission(db::Executor& db, const domain::shared::Uuid& tenant_id,
                           const domain::shared::Uuid& user_id, std::string_view code) {
  using domain::errors::AccessError;
  const db::Values who{db::Value::uuid(tenant_id), db::Value::uuid(user_id),
                       db::Value::uuid(tenant_id)};
  try {
    db::Values with_code = who;
    with_code.push_back(db::Value::text(std::string(code)));
    if (db.fetch_optional(kHoldsQuery, with_code)) return true;
    // Not granted: the cached codes stand in only for a user the role
    // tables grant nothing yet.
    if (db.backend() != db::BackendKind::Sqlite || db.fetch_optional(kHoldsAnyQuery, who))
      return false;
  } catch (const db::Error& e) {
    throw AccessError(AccessError::Variant::Repository, std::string(e.what()));
  }
  const auto cached = cached_codes(db, tenant_id, user_id);
  if (cached.empty()) return false;
  logging::write(logging::Level::trace, kPermissionLogTarget,
                 "permission_repo: using login-cache fallback (sync not yet complete) "
                 "tenant_id={} user_id={} count={}",
                 tenant_id.to_string(), user_id.to_string(), cached.size());
  return std::find(cached.begin(), cached.end(), code) != cached.end();
}

}  // namespace ferrovane::persistence::identity

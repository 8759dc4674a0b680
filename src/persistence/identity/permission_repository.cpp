#include "persistence/identity/permission_repository.hpp"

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

std::vector<std::string> user_permission_codes(db::Executor& db,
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

}  // namespace ferrovane::persistence::identity

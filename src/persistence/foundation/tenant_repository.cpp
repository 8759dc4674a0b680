/*
 * Looks up a tenant or its owner, and writes one key inside the tenant's settings JSON, on
 * whatever executor the caller hands in, so the caller decides the transaction. The lookups and
 * the write run in repo_call<FoundationError>, which puts a decoding failure of tenant_from_row on
 * the same path as a failed statement. Soft-deleted tenants are invisible to the lookup by id and
 * untouched by the write.
 */
#include "persistence/foundation/tenant_repository.hpp"

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"

namespace ferrovane::persistence::foundation {

namespace {

using domain::errors::FoundationError;
using domain::shared::Timestamp;

constexpr std::string_view kFindSql = "SELECT * FROM tenants WHERE id = $1 AND deleted_at IS NULL";

// Both joins match tenant_id as well as the ids, so an assignment or role of another tenant cannot
// make a user this tenant's owner. Each table has its own deleted_at test, because withdrawing an
// assignment can leave the user and role rows live.
constexpr std::string_view kOwnerSql =
    "SELECT u.* FROM users u "
    "JOIN user_roles ur ON ur.user_id = u.id AND ur.tenant_id = u.tenant_id AND ur.deleted_at IS "
    "NULL "
    "JOIN roles r ON r.id = ur.role_id AND r.tenant_id = ur.tenant_id AND r.deleted_at IS NULL "
    "WHERE u.tenant_id = $1 AND u.deleted_at IS NULL AND r.slug = 'owner' LIMIT 1";

Timestamp tenant_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

}  // namespace

TenantRecord tenant_from_row(const db::Row& row) {
  TenantRecord t;
  t.id = db::uuid_column(row, "id");
  t.name = row.text("name");
  t.slug = row.text("slug");
  t.currency_code = row.text("currency_code");
  t.timezone = row.text("timezone");
  t.locale = row.text("locale");
  const std::string settings = row.json("settings");
  // With the last argument false the parser returns a discarded value instead of throwing, so bad
  // JSON can be raised below as db::Error, like the other unreadable columns.
  t.settings = nlohmann::json::parse(settings, nullptr, false);
  if (t.settings.is_discarded()) {
    throw db::Error(db::ErrorKind::Custom,
                    "error occurred while decoding column \"settings\": invalid JSON");
  }
  t.status = row.text("status");
  t.status_reason = row.optional_text("status_reason");
  t.status_changed_at = tenant_utc(row.timestamp("status_changed_at"));
  t.version = row.i64("version");
  t.created_at = tenant_utc(row.timestamp("created_at"));
  t.updated_at = tenant_utc(row.timestamp("updated_at"));
  return t;
}

std::optional<TenantRecord> find_tenant_by_id(db::Executor& db,
                                              const domain::shared::Uuid& tenant_id) {
  return repo_call<FoundationError>([&]() -> std::optional<TenantRecord> {
    auto row = db.fetch_optional(kFindSql, {db::uuid_value(db.backend(), tenant_id)});
    if (!row) return std::nullopt;
    return tenant_from_row(*row);
  });
}

std::optional<TenantOwner> find_tenant_owner(db::Executor& db,
                                             const domain::shared::Uuid& tenant_id) {
  return repo_call<FoundationError>([&]() -> std::optional<TenantOwner> {
    auto row = db.fetch_optional(kOwnerSql, {db::uuid_value(db.backend(), tenant_id)});
    if (!row) return std::nullopt;
    return TenantOwner{row->text("email"), row->text("full_name")};
  });
}

void set_default_location_id(db::Executor& db, const domain::shared::Uuid& tenant_id,
                             const std::optional<domain::shared::Uuid>& location_id,
                             const domain::shared::Timestamp& now) {
  repo_call<FoundationError>([&] {
    const auto b = db.backend();
    // The server's row is the tenant's own and takes a new version. The
    // desktop's row is the cloud's copy, written only by the cloud's answers
    // and the pull: it keeps the cloud's version, which the settings page
    // saves against. Raised here, the next save quoted a version the cloud
    // never gave, was refused as a conflict, and the reload set the version
    // back.
    const std::string_view sql =
        b == db::BackendKind::Postgres
            ? "UPDATE tenants SET settings = jsonb_set(settings, '{defaultLocationId}', "
              "to_jsonb($1::text)), version = version + 1, updated_at = $2 WHERE id = $3 AND "
              "deleted_at IS NULL"
            : "UPDATE tenants SET settings = json_set(settings, '$.defaultLocationId', $1), "
              "updated_at = $2 WHERE id = $3 AND deleted_at IS NULL";
    // One value list serves both statements, so $1, $2 and $3 must mean the same in each. An
    // absent location is bound as text and not as NULL: jsonb_set returns NULL when an argument is
    // NULL, and the whole settings value would become NULL with it.
    db.execute(sql, {db::Value::text(location_id ? location_id->to_string() : std::string()),
                     db::timestamp_value(b, now.to_sys_time()), db::uuid_value(b, tenant_id)});
  });
}

}  // namespace ferrovane::persistence::foundation

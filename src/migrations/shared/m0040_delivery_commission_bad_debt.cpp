// Commission entries point at the delivery they were earned on; a sales order
// records a bad-debt write-off; the permission to write one off, granted on
// the server to owners and administrators.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0040 {
namespace {

constexpr std::string_view kUnsupported = "unsupported database backend";

// Both columns on sales_orders and the one on commission_entries are nullable without a default,
// so existing rows stay valid and read as null until something fills them. delivery_id carries no
// foreign key here.
constexpr std::string_view kPgColumns =
    "ALTER TABLE commission_entries ADD COLUMN delivery_id UUID NULL; "
    "CREATE INDEX idx_commission_entries_delivery ON commission_entries (tenant_id, delivery_id); "
    "ALTER TABLE sales_orders ADD COLUMN bad_debt_amount DECIMAL(19,4) NULL; "
    "ALTER TABLE sales_orders ADD COLUMN bad_debt_written_off_at TIMESTAMPTZ NULL;";

// Amounts and times are TEXT in SQLite: a DECIMAL column there has numeric affinity and could turn
// 12.3400 into a floating value, while TEXT keeps the digits as written.
constexpr std::string_view kSqliteColumns =
    "ALTER TABLE commission_entries ADD COLUMN delivery_id TEXT NULL; "
    "CREATE INDEX idx_commission_entries_delivery ON commission_entries (tenant_id, delivery_id); "
    "ALTER TABLE sales_orders ADD COLUMN bad_debt_amount TEXT NULL; "
    "ALTER TABLE sales_orders ADD COLUMN bad_debt_written_off_at TEXT NULL;";

// A version-7 UUID made by PostgreSQL: the current Unix milliseconds in the
// first 48 bits of a random UUID, with the version nibble set to 7.
constexpr std::string_view kPgUuidV7 =
    "encode(set_bit(set_bit(overlay(uuid_send(gen_random_uuid()) placing "
    "substring(int8send(floor(extract(epoch FROM clock_timestamp()) * 1000)::bigint) FROM 3) FROM "
    "1 FOR 6), 52, 1), "
    "53, 1), 'hex')::uuid";

// Adds the columns first, then the catalogue row, then, on PostgreSQL only, the role grants.
void up(MigrationContext& ctx) {
  steps::per_backend(ctx, kPgColumns, kSqliteColumns, kUnsupported);
  // Taken once, so created_at and updated_at of the permission and of its grants all hold the same
  // time.
  const std::string time = quote_literal(now_timestamp_text());
  const PermissionSeed& p = kWriteOffBadDebtPermission;
  // The id is computed from the code and then spliced into both the catalogue row and the grants.
  const std::string id = quote_literal(permission_id_for_code(p.code));
  // A code that is already in the catalogue, for instance after a down, is only revived: its id,
  // texts, version and timestamps stay as they are.
  ctx.run_script(
      "INSERT INTO permissions (id, code, resource, action, description, category, version, "
      "created_at, "
      "updated_at) VALUES (" +
      id + ", " + quote_literal(p.code) + ", " + quote_literal(p.resource) + ", " +
      quote_literal(p.action) + ", " + quote_literal(p.description) + ", 'trading', 0, " + time +
      ", " + time + ") ON CONFLICT (code) DO UPDATE SET deleted_at = NULL");
  // SQLite ends here with the catalogue row alone. On PostgreSQL the NOT EXISTS below skips a role
  // that already holds a live grant, so a grant made earlier is not doubled.
  if (ctx.backend() != BackendKind::Postgres) return;
  // The grant names the permission by its computed id, as the row above.
  ctx.run_script(
      "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id, version, created_at, "
      "updated_at) SELECT " +
      std::string(kPgUuidV7) + ", r.tenant_id, r.id, " + id + ", 0, " + time + ", " + time +
      " FROM roles r WHERE r.slug IN ('owner', 'admin') AND r.deleted_at IS NULL AND NOT "
      "EXISTS (SELECT 1 FROM role_permissions rp JOIN permissions p ON p.id = rp.permission_id "
      "WHERE "
      "rp.tenant_id = r.tenant_id AND rp.role_id = r.id AND p.code = "
      "'sales_order:write_off_bad_debt' AND "
      "rp.deleted_at IS NULL) ORDER BY r.tenant_id, r.id");
}

// Columns really go, but the grants and the permission are only marked deleted, which is what lets
// a later up revive the catalogue row.
void down(MigrationContext& ctx) {
  // The index must go before delivery_id, because SQLite refuses to drop a column that an index
  // still uses.
  steps::common(ctx,
                "DROP INDEX idx_commission_entries_delivery; "
                "ALTER TABLE commission_entries DROP COLUMN delivery_id; "
                "ALTER TABLE sales_orders DROP COLUMN bad_debt_amount; "
                "ALTER TABLE sales_orders DROP COLUMN bad_debt_written_off_at;");
  const std::string grants_time = quote_literal(now_timestamp_text());
  // Only live grants are touched, so one revoked earlier keeps its own deleted_at and version.
  // Roles are not filtered: grants given by hand to other roles end as well.
  ctx.run_script(
      "UPDATE role_permissions SET deleted_at = " + grants_time + ", updated_at = " + grants_time +
      ", version = version + 1 WHERE permission_id IN (SELECT id FROM permissions WHERE code = "
      "'sales_order:write_off_bad_debt') AND deleted_at IS NULL");
  const std::string permission_time = quote_literal(now_timestamp_text());
  ctx.run_script("UPDATE permissions SET deleted_at = " + permission_time +
                 ", updated_at = " + permission_time +
                 ", version = version + 1 WHERE code = 'sales_order:write_off_bad_debt' AND "
                 "deleted_at IS NULL");
  // The stored row images would otherwise still carry the dropped columns. The minus operator that
  // removes a key exists for jsonb and not for json, hence the cast there and back.
  steps::postgres_only(
      ctx,
      "UPDATE sync_row_state SET row_data = (row_data::jsonb - 'delivery_id')::json WHERE "
      "table_name = 'commission_entries'; "
      "UPDATE sync_row_state SET row_data = (row_data::jsonb - 'bad_debt_amount' - "
      "'bad_debt_written_off_at')::json WHERE table_name = 'sales_orders';");
}

}  // namespace
}  // namespace m0040

std::unique_ptr<const SchemaMigration> make_m0040_delivery_commission_bad_debt() {
  return make_migration("m0040_delivery_commission_bad_debt", m0040::up, m0040::down);
}

}  // namespace ferrovane::migrations::shared

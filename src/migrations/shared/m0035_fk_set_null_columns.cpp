// On the server, deleting a parent row clears only the referencing id column
// of thirteen nullable keys (ON DELETE SET NULL (column)), leaving tenant_id
// in place. PostgreSQL only; a key that does not exist is skipped.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0035 {
namespace {

// Rebuilds a fixed list of foreign keys so that they differ only in their ON DELETE action. Each
// entry names one key, and block turns the whole list into a single PostgreSQL DO script that
// looks up each constraint, drops it and adds it again. Up and down use the same list and text and
// differ in one flag, so a key added to the list is handled in both directions.
struct NullableKey {
  std::string_view table;
  std::string_view constraint;
  std::string_view column;
  std::string_view parent;
};

// Names must match the database exactly, because a misspelt one is skipped without an error. Each
// key must have the form (tenant_id, column) to parent (tenant_id, id), as that is the shape block
// gives it.
constexpr NullableKey kKeys[] = {
    {"deliveries", "fk_deliveries_driver", "driver_id", "drivers"},
    {"employees", "employees_tenant_id_location_id_fkey", "location_id", "locations"},
    {"equity_holders", "equity_holders_tenant_id_investor_id_fkey", "investor_id", "investors"},
    {"equity_holders", "equity_holders_tenant_id_user_id_fkey", "user_id", "users"},
    {"equity_transactions", "equity_transactions_tenant_id_from_holder_id_fkey", "from_holder_id",
     "equity_holders"},
    {"equity_transactions", "equity_transactions_tenant_id_to_holder_id_fkey", "to_holder_id",
     "equity_holders"},
    {"expenses", "expenses_tenant_id_location_id_fkey", "location_id", "locations"},
    {"investment_earning_plans", "investment_earning_plans_tenant_id_location_id_fkey",
     "location_id", "locations"},
    {"investments", "investments_tenant_id_equity_holder_id_fkey", "equity_holder_id",
     "equity_holders"},
    {"investments", "investments_tenant_id_share_class_id_fkey", "share_class_id", "share_classes"},
    {"payroll_runs", "payroll_runs_tenant_id_location_id_fkey", "location_id", "locations"},
    {"transactions", "fk_transactions_location", "location_id", "locations"},
    {"user_roles", "fk_user_roles_assigner", "assigned_by", "users"},
};

std::string block(bool column_only) {
  std::string rows;
  for (const NullableKey& k : kKeys) {
    if (!rows.empty()) rows += ",\n      ";
    rows += "(" + quote_literal(k.table) + ", " + quote_literal(k.constraint) + ", " +
            quote_literal(k.column) + ", " + quote_literal(k.parent) + ")";
  }
  const std::string on_delete =
      column_only ? "ON DELETE SET NULL (%I)', r.tbl, r.con, r.con, r.col, r.parent, r.col)"
                  : "ON DELETE SET NULL', r.tbl, r.con, r.con, r.col, r.parent)";
  // Drop and add share one ALTER TABLE, so the table is never left without the key if adding
  // fails.
  return R"(DO $$
DECLARE
  r RECORD;
BEGIN
  FOR r IN SELECT * FROM (VALUES
      )" +
         rows + R"() AS k(tbl, con, col, parent) LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_constraint c
                    JOIN pg_class t ON t.oid = c.conrelid
                    JOIN pg_namespace n ON n.oid = t.relnamespace
                   WHERE n.nspname = 'public' AND t.relname = r.tbl AND c.conname = r.con) THEN
      CONTINUE;
    END IF;
    EXECUTE format('ALTER TABLE %I DROP CONSTRAINT %I, ADD CONSTRAINT %I FOREIGN KEY (tenant_id, %I) '
                   'REFERENCES %I (tenant_id, id) ON UPDATE CASCADE )" +
         on_delete + R"(;
  END LOOP;
END
$$;)";
}

void up(MigrationContext& ctx) {
  steps::postgres_only(ctx, block(true));
}

void down(MigrationContext& ctx) {
  // The plain form makes PostgreSQL clear both key columns, tenant_id included, when a parent is
  // deleted.
  steps::postgres_only(ctx, block(false));
}

}  // namespace
}  // namespace m0035

std::unique_ptr<const SchemaMigration> make_m0035_fk_set_null_columns() {
  return make_migration("m0035_fk_set_null_columns", m0035::up, m0035::down);
}

}  // namespace ferrovane::migrations::shared

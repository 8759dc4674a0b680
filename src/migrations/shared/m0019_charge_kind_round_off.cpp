// Document charges may be of the kind "round_off". On SQLite, where a check
// cannot be changed in place, the two charge tables are rebuilt.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0019 {
namespace {

// Widens the check on charge_kind to admit 'round_off' for two charge tables, and narrows it again
// on the way down. Each entry of this type supplies the names from which the SQL for one table is
// assembled, so both tables share the same code. set_kinds then picks the method: PostgreSQL swaps
// the named constraint, and SQLite rebuilds the table. Going down, fold_script must first clear
// the round-off rows, since the narrower check would reject them.
struct ChargeTable {
  std::string_view table;          // T
  std::string_view parent_column;  // C
  std::string_view parent;         // P
  std::string_view parent_index;   // I
};

constexpr ChargeTable kChargeTables[] = {
    {"sales_order_charges", "sales_order_id", "sales_orders", "idx_sales_order_charges_order"},
    {"quotation_charges", "quotation_id", "quotations", "idx_quotation_charges_quotation"},
};

// Both lists are ready-quoted SQL, placed unchanged between the brackets of IN (...).
constexpr std::string_view kKindsWithRoundOff =
    "'shipping','loading','unloading','delivery','other','round_off'";
constexpr std::string_view kKindsWithout = "'shipping','loading','unloading','delivery','other'";

// The constraint name follows PostgreSQL's own pattern for a column check, table_column_check, for
// example quotation_charges_charge_kind_check. The drop has no IF EXISTS, so a constraint under
// another name stops the migration. Adding the new check tests the existing rows as well.
std::string pg_check(const ChargeTable& c, std::string_view kinds) {
  const std::string t(c.table);
  return "ALTER TABLE " + t + " DROP CONSTRAINT " + t + "_charge_kind_check; ALTER TABLE " + t +
         " ADD CONSTRAINT " + t + "_charge_kind_check CHECK (charge_kind IN (" +
         std::string(kinds) + "));";
}

// Builds the replacement under a temporary name, copies the rows, drops the old table and renames
// the new one. The indexes come last because their names stay taken until the old table is gone.
// The column list is fixed: a column missing from it would be lost with the old table. Amounts are
// text such as '0.0000', hence the cast to REAL for a numeric comparison.
std::string sqlite_rebuild(const ChargeTable& c, std::string_view kinds) {
  const std::string t(c.table), col(c.parent_column), p(c.parent), idx(c.parent_index);
  return "CREATE TABLE " + t +
         "_new (\n"
         "  id TEXT NOT NULL PRIMARY KEY,\n"
         "  tenant_id TEXT NOT NULL,\n"
         "  " +
         col +
         " TEXT NOT NULL,\n"
         "  charge_kind TEXT NOT NULL,\n"
         "  label TEXT NULL,\n"
         "  amount TEXT NOT NULL DEFAULT '0.0000',\n"
         "  taxable INTEGER NOT NULL DEFAULT 0,\n"
         "  billed_to TEXT NOT NULL DEFAULT 'customer',\n"
         "  version INTEGER NOT NULL DEFAULT 0,\n"
         "  deleted_at TEXT NULL,\n"
         "  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
         "  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
         "  UNIQUE (tenant_id, id),\n"
         "  FOREIGN KEY (tenant_id, " +
         col + ") REFERENCES " + p +
         " (tenant_id, id) ON DELETE CASCADE ON UPDATE CASCADE,\n"
         "  CHECK (charge_kind IN (" +
         std::string(kinds) +
         ")),\n"
         "  CHECK (billed_to IN ('customer','company')),\n"
         "  CHECK (CAST(amount AS REAL) >= 0)\n"
         ");\n"
         "INSERT INTO " +
         t + "_new (id, tenant_id, " + col +
         ", charge_kind, label, amount, taxable, billed_to, "
         "version, deleted_at, created_at, updated_at) SELECT id, tenant_id, " +
         col +
         ", charge_kind, label, amount, "
         "taxable, billed_to, version, deleted_at, created_at, updated_at FROM " +
         t +
         ";\n"
         "DROP TABLE " +
         t +
         ";\n"
         "ALTER TABLE " +
         t + "_new RENAME TO " + t +
         ";\n"
         "CREATE INDEX " +
         idx + " ON " + t + " (tenant_id, " + col +
         ") WHERE deleted_at IS NULL;\n"
         "CREATE INDEX idx_" +
         t + "_tenant_id ON " + t + " (tenant_id) WHERE deleted_at IS NULL;\n";
}

// Handled back ends return from the switch, so reaching the throw below means that no variant
// exists for this one.
void set_kinds(MigrationContext& ctx, const ChargeTable& c, std::string_view kinds) {
  switch (ctx.backend()) {
    case BackendKind::Postgres:
      ctx.run_script(pg_check(c, kinds));
      return;
    case BackendKind::Sqlite:
      ctx.run_sqlite_rebuild(sqlite_rebuild(c, kinds));
      return;
    case BackendKind::MySql:
      break;
  }
  throw MigrationError(std::string(steps::kUnsupportedBackend));
}

// Folds the live round-off charges back into their documents' totals and
// turns every round-off charge into a soft-deleted "other" charge. Several
// live round-off charges on one document all count: both back ends add
// their sum.
std::string fold_script(const ChargeTable& c, bool pg) {
  const std::string t(c.table), col(c.parent_column), p(c.parent);
  // Links charges to the row being updated. The parent is named in full because the UPDATE gives
  // it no alias, while c stands for the charge table.
  const std::string live = "c.tenant_id = " + p + ".tenant_id AND c." + col + " = " + p +
                           ".id AND c.charge_kind = 'round_off' AND c.deleted_at IS NULL";
  if (pg) {
    // The order of the three updates matters: the totals count live charges, so they precede the
    // soft delete, and the soft delete finds its rows by 'round_off', so it precedes the change of
    // kind. EXISTS leaves out documents without such a charge, whose SUM would be NULL and wipe
    // the total.
    return "UPDATE " + p + " SET total_amount = total_amount + (SELECT SUM(c.amount) FROM " + t +
           " c WHERE " + live + "), updated_at = NOW() WHERE EXISTS (SELECT 1 FROM " + t +
           " c WHERE " + live +
           ");\n"
           "UPDATE " +
           t +
           " SET deleted_at = NOW(), updated_at = NOW() WHERE charge_kind = 'round_off' AND "
           "deleted_at IS NULL;\n"
           "UPDATE " +
           t +
           " SET charge_kind = 'other', label = COALESCE(label, 'Round off') WHERE charge_kind = "
           "'round_off';";
  }
  // Same order as above, with text amounts converted for the sum and written back with four
  // decimals: a total of '99.4000' with live charges of '0.2500' and '0.3500' becomes '100.0000'.
  // A label already set is kept; a NULL one becomes 'Round off', so the row's origin stays
  // visible.
  return "UPDATE " + p +
         " SET total_amount = printf('%.4f', CAST(total_amount AS REAL) + COALESCE((SELECT "
         "SUM(CAST(c.amount AS REAL)) FROM " +
         t + " c WHERE " + live +
         "), 0)), updated_at = CURRENT_TIMESTAMP "
         "WHERE EXISTS (SELECT 1 FROM " +
         t + " c WHERE " + live +
         ");\n"
         "UPDATE " +
         t +
         " SET deleted_at = CURRENT_TIMESTAMP, version = version + 1, updated_at = "
         "CURRENT_TIMESTAMP WHERE charge_kind = 'round_off' AND deleted_at IS NULL;\n"
         "UPDATE " +
         t +
         " SET charge_kind = 'other', label = COALESCE(label, 'Round off') WHERE charge_kind = "
         "'round_off';";
}

void up(MigrationContext& ctx) {
  for (const ChargeTable& c : kChargeTables) set_kinds(ctx, c, kKindsWithRoundOff);
}

// Running up again afterwards does not bring the round-off charges back: they remain soft-deleted
// 'other' rows, and their amounts stay in the totals.
void down(MigrationContext& ctx) {
  for (const ChargeTable& c : kChargeTables) {
    ctx.run_script(fold_script(c, ctx.backend() == BackendKind::Postgres));
    // Has to follow the fold, or remaining 'round_off' rows would violate the narrower check, on
    // PostgreSQL when it is added and on SQLite during the copy.
    set_kinds(ctx, c, kKindsWithout);
  }
}

}  // namespace
}  // namespace m0019

std::unique_ptr<const SchemaMigration> make_m0019_charge_kind_round_off() {
  return make_migration("m0019_charge_kind_round_off", m0019::up, m0019::down);
}

}  // namespace ferrovane::migrations::shared

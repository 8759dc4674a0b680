// A financial transaction belongs to a branch: location_id, filled for
// existing transactions from the documents they belong to.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0029 {
namespace {

// Adds a nullable location_id to transactions, fills it for existing live rows, and can take it
// away again. The work is SQL text: constants for the schema changes and one built string for the
// fill, because only the fill differs by a single expression between backends. Going up, the
// column has to exist before the fill runs. Going down, PostgreSQL edits the table in place while
// SQLite copies it into a new table. This message is used in both directions for a backend without
// a script.
constexpr std::string_view kUnsupported = "unsupported database backend";

// The key pairs location_id with tenant_id, so a transaction can only point at a branch of its own
// tenant. Existing rows pass when the constraint is added, because a key with a NULL column is not
// checked. The index leaves out soft-deleted rows, so it helps only queries that also ask for
// deleted_at IS NULL.
constexpr std::string_view kPgUp =
    "ALTER TABLE transactions ADD COLUMN location_id UUID NULL; "
    "ALTER TABLE transactions ADD CONSTRAINT fk_transactions_location FOREIGN KEY (tenant_id, "
    "location_id) "
    "REFERENCES locations(tenant_id, id) ON DELETE SET NULL ON UPDATE CASCADE; "
    "CREATE INDEX idx_transactions_location ON transactions (tenant_id, location_id) WHERE "
    "deleted_at IS NULL;";

// SQLite can add a key together with a new column only as a column-level REFERENCES, so this one
// checks the location id alone and not the tenant.
constexpr std::string_view kSqliteUp =
    "ALTER TABLE transactions ADD COLUMN location_id TEXT NULL REFERENCES locations(id); "
    "CREATE INDEX idx_transactions_location ON transactions (tenant_id, location_id) WHERE "
    "deleted_at IS NULL;";

// The branch of a live transaction: that of its purchase order, sales order,
// expense or damage case; for any other reference the one location shared
// by all its live allocations (each to a purchase or sales order), if there
// is exactly one and every allocation gives it.
std::string backfill(bool pg) {
  // PostgreSQL has no min() over uuid; the one distinct value is taken as text.
  const std::string any_location = pg ? "MIN(a.loc::text)::uuid" : "MIN(a.loc)";
  // In the ELSE branch COUNT(DISTINCT a.loc) ignores NULLs, so COUNT(a.loc) = COUNT(*) is needed
  // to notice allocations without a branch. Allocations L1, L1 give 1 distinct and 2 = 2, so L1;
  // L1, L1, NULL give 2 against 3, so NULL; L1, L2 give 2 distinct, so NULL. Without allocations
  // HAVING removes the row and the subquery yields NULL. A NULL reference_type also lands in ELSE,
  // since no comparison with it is true.
  return R"(
UPDATE transactions SET location_id = CASE
  WHEN reference_type = 'purchase_order' THEN
    (SELECT po.location_id FROM purchase_orders po WHERE po.tenant_id = transactions.tenant_id AND po.id = transactions.reference_id)
  WHEN reference_type = 'sales_order' THEN
    (SELECT so.location_id FROM sales_orders so WHERE so.tenant_id = transactions.tenant_id AND so.id = transactions.reference_id)
  WHEN reference_type = 'expense' THEN
    (SELECT e.location_id FROM expenses e WHERE e.tenant_id = transactions.tenant_id AND e.id = transactions.reference_id)
  WHEN reference_type = 'damage_case' THEN
    (SELECT dc.location_id FROM damage_cases dc WHERE dc.tenant_id = transactions.tenant_id AND dc.id = transactions.reference_id)
  ELSE (
    SELECT CASE WHEN COUNT(DISTINCT a.loc) = 1 AND COUNT(a.loc) = COUNT(*) THEN )" +
         any_location + R"( END
      FROM (SELECT CASE
                     WHEN ta.applies_to_type = 'purchase_order' THEN
                       (SELECT po.location_id FROM purchase_orders po WHERE po.tenant_id = ta.tenant_id AND po.id = ta.applies_to_id)
                     WHEN ta.applies_to_type = 'sales_order' THEN
                       (SELECT so.location_id FROM sales_orders so WHERE so.tenant_id = ta.tenant_id AND so.id = ta.applies_to_id)
                   END AS loc
              FROM transaction_allocations ta
             WHERE ta.tenant_id = transactions.tenant_id AND ta.transaction_id = transactions.id
               AND ta.deleted_at IS NULL) a
    HAVING COUNT(*) > 0)
END
WHERE deleted_at IS NULL
)";
}

// The last statement also removes the key from the stored sync copies of transactions, which would
// otherwise still carry a column the table no longer has. The cast to jsonb is there because the
// minus operator for keys does not exist for json.
constexpr std::string_view kPgDown =
    "DROP INDEX idx_transactions_location; "
    "ALTER TABLE transactions DROP CONSTRAINT fk_transactions_location; "
    "ALTER TABLE transactions DROP COLUMN location_id; "
    "UPDATE sync_row_state SET row_data = (row_data::jsonb - 'location_id')::json WHERE table_name "
    "= 'transactions';";

// The copy names every column, so it does not depend on column order, and a column left out of
// these lists is lost. Dropping the old table drops its indexes too, which is why three are
// created again after the rename.
constexpr std::string_view kSqliteDown = R"(
DROP INDEX idx_transactions_location;
CREATE TABLE transactions_old (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  tx_number TEXT,
  tx_type TEXT NOT NULL CHECK (tx_type IN ('in', 'out')),
  tx_date TEXT NOT NULL,
  party_type TEXT CHECK (party_type IS NULL OR party_type IN ('customer', 'supplier', 'investor', 'other')),
  party_id TEXT,
  amount DECIMAL(19,4) NOT NULL,
  method TEXT CHECK (method IS NULL OR method IN ('cash', 'bank', 'card', 'credit', 'other')),
  reference_type TEXT,
  reference_id TEXT,
  notes TEXT,
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'posted', 'reversed')),
  created_by TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE (tenant_id, id),
  FOREIGN KEY (tenant_id, created_by) REFERENCES users(tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  CHECK (amount > 0)
);
INSERT INTO transactions_old (id, tenant_id, tx_number, tx_type, tx_date, party_type, party_id, amount, method,
  reference_type, reference_id, notes, status, created_by, version, deleted_at, created_at, updated_at)
SELECT id, tenant_id, tx_number, tx_type, tx_date, party_type, party_id, amount, method, reference_type,
  reference_id, notes, status, created_by, version, deleted_at, created_at, updated_at
FROM transactions;
DROP TABLE transactions;
ALTER TABLE transactions_old RENAME TO transactions;
CREATE UNIQUE INDEX idx_transactions_tenant_number ON transactions (tenant_id, tx_number)
  WHERE deleted_at IS NULL AND tx_number IS NOT NULL;
CREATE INDEX idx_transactions_tenant_date ON transactions (tenant_id, tx_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_transactions_party ON transactions (tenant_id, party_type, party_id) WHERE deleted_at IS NULL;
)";

void up(MigrationContext& ctx) {
  steps::per_backend(ctx, kPgUp, kSqliteUp, kUnsupported);
  // Runs second because the UPDATE writes the column added just above.
  steps::common(ctx, backfill(ctx.backend() == BackendKind::Postgres));
}

void down(MigrationContext& ctx) {
  switch (ctx.backend()) {
    case BackendKind::Postgres:
      ctx.run_script(kPgDown);
      return;
    case BackendKind::Sqlite:
      // This script drops and renames a whole table, so it goes through the rebuild call and not
      // through run_script.
      ctx.run_sqlite_rebuild(kSqliteDown);
      return;
    case BackendKind::MySql:
      break;
  }
  throw MigrationError(std::string(kUnsupported));
}

}  // namespace
}  // namespace m0029

std::unique_ptr<const SchemaMigration> make_m0029_transaction_location() {
  return make_migration("m0029_transaction_location", m0029::up, m0029::down);
}

}  // namespace ferrovane::migrations::shared

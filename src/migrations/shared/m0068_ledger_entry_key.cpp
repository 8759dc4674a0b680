// The device's investment ledger keeps one index on an entry's identity.
// Its table had both the primary key on `id` and a UNIQUE (tenant_id, id)
// that the primary key already implies and nothing references (no foreign key
// names the pair, and the sync pull upserts ledger entries on `id`). Accrual
// and pool identities are derived by hashing, so each new entry lands on a
// random leaf of every index keyed by it: the second one cost a written page
// for almost every entry the accrual run makes. SQLite rebuilds the table
// without it; PostgreSQL keeps its constraint.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0068 {
namespace {

constexpr std::string_view kColumns =
    "id, tenant_id, investment_id, entry_type, entry_date, period_start, period_end, amount, "
    "settlement_method, reference_type, reference_id, notes, created_by, version, deleted_at, "
    "created_at, updated_at";

constexpr std::string_view kIndexes = R"sql(
CREATE INDEX idx_investment_ledger_investment ON investment_ledger_entries (tenant_id, investment_id, entry_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_investment_ledger_type ON investment_ledger_entries (tenant_id, entry_type, entry_date) WHERE deleted_at IS NULL;
CREATE INDEX idx_investment_ledger_accrual_reference ON investment_ledger_entries (tenant_id, reference_id, investment_id, period_end) WHERE deleted_at IS NULL AND entry_type = 'accrual';
)sql";

// The table as the investments migration made it, with or without the pair.
std::string rebuild(bool with_pair) {
  std::string sql = R"sql(CREATE TABLE investment_ledger_entries_new (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  investment_id TEXT NOT NULL,
  entry_type TEXT NOT NULL CHECK (entry_type IN ('principal_in', 'accrual', 'payout', 'offset', 'credit', 'adjustment')),
  entry_date TEXT NOT NULL,
  period_start TEXT,
  period_end TEXT,
  amount DECIMAL(19,4) NOT NULL CHECK (amount != 0),
  settlement_method TEXT CHECK (settlement_method IS NULL OR settlement_method IN ('cash', 'purchase_offset', 'credit_balance')),
  reference_type TEXT,
  reference_id TEXT,
  notes TEXT,
  created_by TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
)sql";
  if (with_pair) sql += "  UNIQUE (tenant_id, id),\n";
  sql +=
      R"sql(  FOREIGN KEY (tenant_id, investment_id) REFERENCES investments (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
  FOREIGN KEY (tenant_id, created_by) REFERENCES users (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE
);
INSERT INTO investment_ledger_entries_new ()sql";
  sql += kColumns;
  sql += ") SELECT ";
  sql += kColumns;
  sql +=
      " FROM investment_ledger_entries;\nDROP TABLE investment_ledger_entries;\n"
      "ALTER TABLE investment_ledger_entries_new RENAME TO investment_ledger_entries;\n";
  sql += kIndexes;
  return sql;
}

void up(MigrationContext& ctx) {
  if (ctx.backend() == BackendKind::Sqlite) ctx.run_sqlite_rebuild(rebuild(false));
}

void down(MigrationContext& ctx) {
  if (ctx.backend() == BackendKind::Sqlite) ctx.run_sqlite_rebuild(rebuild(true));
}

}  // namespace
}  // namespace m0068

std::unique_ptr<const SchemaMigration> make_m0068_ledger_entry_key() {
  return make_migration("m0068_ledger_entry_key", m0068::up, m0068::down);
}

}  // namespace ferrovane::migrations::shared

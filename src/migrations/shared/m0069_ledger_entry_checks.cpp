// The device's investment ledger checks an entry's type and settlement method
// by comparisons instead of IN lists. SQLite codes an IN over more than two
// constants as a temporary index, which every INSERT builds, fills and drops
// again before it writes its row: for the ledger that was more than the rest
// of the insert (the accrual run writes tens of thousands of entries). The
// same values pass and fail. SQLite rebuilds the table; PostgreSQL keeps its
// constraints.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0069 {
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

constexpr std::string_view kTypesIn =
    "entry_type IN ('principal_in', 'accrual', 'payout', 'offset', 'credit', 'adjustment')";
constexpr std::string_view kTypesCompared =
    "entry_type = 'principal_in' OR entry_type = 'accrual' OR entry_type = 'payout' OR "
    "entry_type = 'offset' OR entry_type = 'credit' OR entry_type = 'adjustment'";
constexpr std::string_view kMethodsIn =
    "settlement_method IS NULL OR settlement_method IN ('cash', 'purchase_offset', "
    "'credit_balance')";
constexpr std::string_view kMethodsCompared =
    "settlement_method IS NULL OR settlement_method = 'cash' OR settlement_method = "
    "'purchase_offset' OR settlement_method = 'credit_balance'";

// The table as the key migration left it, its checks in either form.
std::string rebuild(bool compared) {
  std::string sql = R"sql(CREATE TABLE investment_ledger_entries_new (
  id TEXT NOT NULL PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id),
  investment_id TEXT NOT NULL,
  entry_type TEXT NOT NULL CHECK ()sql";
  sql += compared ? kTypesCompared : kTypesIn;
  sql += R"sql(),
  entry_date TEXT NOT NULL,
  period_start TEXT,
  period_end TEXT,
  amount DECIMAL(19,4) NOT NULL CHECK (amount != 0),
  settlement_method TEXT CHECK ()sql";
  sql += compared ? kMethodsCompared : kMethodsIn;
  sql += R"sql(),
  reference_type TEXT,
  reference_id TEXT,
  notes TEXT,
  created_by TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 0,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (tenant_id, investment_id) REFERENCES investments (tenant_id, id) ON DELETE RESTRICT ON UPDATE CASCADE,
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
  if (ctx.backend() == BackendKind::Sqlite) ctx.run_sqlite_rebuild(rebuild(true));
}

void down(MigrationContext& ctx) {
  if (ctx.backend() == BackendKind::Sqlite) ctx.run_sqlite_rebuild(rebuild(false));
}

}  // namespace
}  // namespace m0069

std::unique_ptr<const SchemaMigration> make_m0069_ledger_entry_checks() {
  return make_migration("m0069_ledger_entry_checks", m0069::up, m0069::down);
}

}  // namespace ferrovane::migrations::shared

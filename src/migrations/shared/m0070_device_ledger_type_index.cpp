// The device's investment ledger drops its index on the tenant, entry type
// and date. No statement of the device reads the ledger by its type alone:
// the entries of an investment are read through the index on the
// investment (a type among them as a filter), the accrual run's latest
// period through the one on the accruals' reference, and the lists of the
// tenant's entries read them all. Yet every entry written added to it: for
// the accrual run's tens of thousands of entries it was about a tenth of the
// pages each commit wrote. The server keeps its index.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0070 {
namespace {

void up(MigrationContext& ctx) {
  if (ctx.backend() == BackendKind::Sqlite)
    ctx.run_script("DROP INDEX IF EXISTS idx_investment_ledger_type");
}

void down(MigrationContext& ctx) {
  if (ctx.backend() == BackendKind::Sqlite)
    ctx.run_script(
        "CREATE INDEX IF NOT EXISTS idx_investment_ledger_type ON investment_ledger_entries "
        "(tenant_id, entry_type, entry_date) WHERE deleted_at IS NULL");
}

}  // namespace
}  // namespace m0070

std::unique_ptr<const SchemaMigration> make_m0070_device_ledger_type_index() {
  return make_migration("m0070_device_ledger_type_index", m0070::up, m0070::down);
}

}  // namespace ferrovane::migrations::shared
